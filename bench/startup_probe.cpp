// startup_probe [--runs N] [--settle-ms M] -- program [args...]
//
// Starts `program` on the X display in $DISPLAY, N times one after the other. For each run it
// reports the time from just before the process is spawned to the moment the X server maps the
// process's first top-level window (a MapNotify seen on the root window, for a window whose
// _NET_WM_PID is the child's), then waits M milliseconds with the program idle and reads its
// resident memory (VmRSS, and Pss from smaps_rollup). Then it ends the child it started with
// SIGTERM. Medians over the runs close the output.
//
// Beside the wall-clock time it gives the CPU time the process had used when its window was
// mapped (all its threads, from /proc/<pid>/task/*/schedstat): on a busy machine the wall clock
// also counts the time the process waited for a CPU.
#include <xcb/xcb.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

long statusField(pid_t pid, const char *file, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    }
    return -1;
}

// CPU time used so far by every thread of the process, in milliseconds.
double cpuMs(pid_t pid)
{
    std::error_code error;
    double ns = 0;
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0;
        if (in >> onCpu)
            ns += onCpu;
    }
    return ns / 1e6;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{ XCB_ATOM_NONE };
    std::free(reply);
    return result;
}

long windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmPid)
{
    const auto cookie = xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    long pid = -1;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        pid = *static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Run
{
    double mappedMs = -1;
    double cpuMs = -1;
    long rssKb = -1;
    long pssKb = -1;
};

Run runOnce(xcb_connection_t *c, xcb_window_t root, xcb_atom_t netWmPid, char **argv, int settleMs)
{
    Run run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawnp");
        return run;
    }
    const auto deadline = start + std::chrono::seconds(20);
    while (Clock::now() < deadline && run.mappedMs < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "the program ended before showing a window\n");
                return run;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const auto at = Clock::now();
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == root && !map->override_redirect
                && windowPid(c, map->window, netWmPid) == pid) {
                run.mappedMs = std::chrono::duration<double, std::milli>(at - start).count();
                run.cpuMs = cpuMs(pid);
            }
        }
        std::free(event);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    run.rssKb = statusField(pid, "status", "VmRSS:");
    run.pssKb = statusField(pid, "smaps_rollup", "Pss:");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 5;
    int settleMs = 1000;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: startup_probe [--runs N] [--settle-ms M] -- program [args]\n");
        return 2;
    }

    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int s = 0; s < screenNumber; ++s)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    std::vector<double> mapped, cpu, rss, pss;
    for (int r = 0; r < runs; ++r) {
        const Run run = runOnce(c, root, netWmPid, argv + i, settleMs);
        std::printf("run %d: window mapped after %.1f ms (%.1f ms CPU), idle VmRSS %.1f MiB, "
                    "Pss %.1f MiB\n",
                    r + 1, run.mappedMs, run.cpuMs, static_cast<double>(run.rssKb) / 1024.0,
                    static_cast<double>(run.pssKb) / 1024.0);
        if (run.mappedMs < 0)
            return 1;
        mapped.push_back(run.mappedMs);
        cpu.push_back(run.cpuMs);
        rss.push_back(static_cast<double>(run.rssKb) / 1024.0);
        pss.push_back(static_cast<double>(run.pssKb) / 1024.0);
    }
    std::printf("median of %d: window mapped after %.1f ms (%.1f ms CPU), idle VmRSS %.1f MiB, "
                "Pss %.1f MiB\n",
                runs, median(mapped), median(cpu), median(rss), median(pss));
    xcb_disconnect(c);
    return 0;
}
