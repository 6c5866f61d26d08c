// The room PortMidi's ALSA client has in the kernel for input.

#include "SequencerDescriptors.h"
#include "SequencerPools.h"
#include "platform/MidiInputRoom.h"

#include <sound/asequencer.h>
#include <sys/ioctl.h>

namespace zonvira {

namespace {

// The kernel's limit for a client's input pool (SNDRV_SEQ_MAX_CLIENT_EVENTS, not exported).
// A cell holds a short message, or 28 bytes of a SysEx chunk of up to 256 bytes plus one
// for the chunk.
constexpr int kMostInputCells = 2000;

} // namespace

int enlargeMidiInputRoom()
{
    int cells = 0;
    // Every sequencer client of the process: PortMidi's, and any other it holds (which only
    // gains room it does not need).
    for (const int fd : alsaSequencerDescriptors()) {
        int client = -1;
        if (::ioctl(fd, SNDRV_SEQ_IOCTL_CLIENT_ID, &client) < 0 || client < 0)
            continue;
        snd_seq_client_pool pool{};
        pool.client = client;
        if (::ioctl(fd, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, &pool) < 0)
            continue;
        // The output pool and room are handed back as they are: a new output size would
        // rebuild that pool, which the kernel refuses while it holds events.
        if (pool.input_pool < kMostInputCells) {
            pool.input_pool = kMostInputCells;
            if (::ioctl(fd, SNDRV_SEQ_IOCTL_SET_CLIENT_POOL, &pool) < 0
                || ::ioctl(fd, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, &pool) < 0)
                continue;
        }
        cells = pool.input_pool;
    }
    return cells;
}

int inputPoolFree(int fd, int client)
{
    snd_seq_client_pool pool{};
    pool.client = client;
    return ::ioctl(fd, SNDRV_SEQ_IOCTL_GET_CLIENT_POOL, &pool) >= 0 ? pool.input_free : -1;
}

bool inputPoolIsFull(int fd, int client)
{
    const int free = inputPoolFree(fd, client);
    return free >= 0 && free < 1;
}

} // namespace zonvira
