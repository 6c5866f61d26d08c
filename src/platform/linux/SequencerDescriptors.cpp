/*
 * Finds the process's sequencer descriptors by comparing the link target of each entry in
 * /proc/self/fd with the device's path, then drops those on an ignore list. The list is shared by
 * the whole process and guarded by a mutex.
 */
#include "SequencerDescriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace zonvira {

namespace {

std::mutex g_ignoredMutex;
std::vector<int> g_ignored;

bool ignored(int fd)
{
    const std::lock_guard<std::mutex> lock(g_ignoredMutex);
    return std::find(g_ignored.begin(), g_ignored.end(), fd) != g_ignored.end();
}

} // namespace

void ignoreSequencerDescriptor(int fd, bool ignore)
{
    const std::lock_guard<std::mutex> lock(g_ignoredMutex);
    // Erasing first keeps a descriptor in the list at most once, so a single call with false
    // undoes repeated calls with true.
    g_ignored.erase(std::remove(g_ignored.begin(), g_ignored.end(), fd), g_ignored.end());
    if (ignore)
        g_ignored.push_back(fd);
}

std::vector<int> alsaSequencerDescriptors()
{
    std::vector<int> found;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return found;
    const std::string_view sequencer = "/dev/snd/seq";
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opendir itself holds.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder))
            continue;
        const std::string link = "/proc/self/fd/" + std::string(entry->d_name);
        char target[64];
        // readlink adds no terminator, so the length bounds the view.
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == sequencer
            && !ignored(static_cast<int>(fd)))
            found.push_back(static_cast<int>(fd));
    }
    closedir(folder);
    return found;
}

} // namespace zonvira
