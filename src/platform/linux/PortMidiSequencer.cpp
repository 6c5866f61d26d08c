// PortMidi 217's ALSA sequencer handle, which it keeps in a variable of its own. Its calls into
// alsa-lib go through the dynamic linker, so the snd_seq_* functions defined here, in the
// executable, are the ones PortMidi calls: snd_seq_open and snd_seq_close keep the handle
// PortMidi opened; snd_seq_event_input_pending and snd_seq_drain_output let a pass of the MIDI
// thread ask the sequencer for input once (beginPass). Each passes the call on to alsa-lib.

#include "portmidi/PortMidiSequencer.h"

#include "SequencerPools.h"
#include "SequencerReaders.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>
#include <optional>

namespace {

// PortMidi opens the sequencer for both directions; this process's other clients (the device
// watcher) open it for input only and are not kept.
std::atomic<snd_seq_t *> g_portMidiHandle{ nullptr };

// How far the pass has asked the sequencer for input on PortMidi's behalf. Only the thread that
// owns the streams asks, so the order of these is its own; they are atomic only so that the
// hand-over of the streams between threads needs nothing else.
std::atomic<bool> g_inPass{ false }; // between beginPass and endPass
std::atomic<bool> g_mayAsk{ true }; // the next ask goes to the sequencer
std::atomic<bool> g_askedAgain{ false }; // the ask was opened again by something sent
std::atomic<bool> g_movedLate{ false }; // such an ask moved input

template<typename Function>
Function realFunction(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int snd_seq_open(snd_seq_t **handle, const char *name, int streams, int mode)
{
    using Open = int (*)(snd_seq_t **, const char *, int, int);
    static const Open real = realFunction<Open>("snd_seq_open");
    if (!real)
        return -ENOSYS;
    const int result = real(handle, name, streams, mode);
    if (result >= 0 && handle && streams == SND_SEQ_OPEN_DUPLEX)
        g_portMidiHandle.store(*handle);
    return result;
}

// PortMidi's poll asks with `fetch_sequencer` until the answer is 0, at every read of every input.
// After the pass's ask, the next ones answer from what alsa-lib holds: what arrived since then
// keeps the sequencer's descriptor readable for the wait after the pass.
int snd_seq_event_input_pending(snd_seq_t *seq, int fetch_sequencer)
{
    using Pending = int (*)(snd_seq_t *, int);
    static const Pending real = realFunction<Pending>("snd_seq_event_input_pending");
    if (!real)
        return -ENOSYS;
    if (!fetch_sequencer || !g_inPass.load(std::memory_order_relaxed)
        || seq != g_portMidiHandle.load(std::memory_order_relaxed))
        return real(seq, fetch_sequencer);
    if (!g_mayAsk.load(std::memory_order_relaxed))
        return real(seq, 0);
    g_mayAsk.store(false, std::memory_order_relaxed);
    const int result = real(seq, 1);
    if (result > 0 && g_askedAgain.load(std::memory_order_relaxed))
        g_movedLate.store(true, std::memory_order_relaxed);
    return result;
}

// What PortMidi sends may come back to one of its inputs at once: after a drain that had
// something to hand over, the next read asks again.
int snd_seq_drain_output(snd_seq_t *seq)
{
    using Drain = int (*)(snd_seq_t *);
    static const Drain real = realFunction<Drain>("snd_seq_drain_output");
    if (!real)
        return -ENOSYS;
    const bool sends = seq == g_portMidiHandle.load(std::memory_order_relaxed)
        && snd_seq_event_output_pending(seq) > 0;
    const int result = real(seq);
    if (sends && !g_mayAsk.exchange(true, std::memory_order_relaxed))
        g_askedAgain.store(true, std::memory_order_relaxed);
    return result;
}

int snd_seq_close(snd_seq_t *handle)
{
    using Close = int (*)(snd_seq_t *);
    static const Close real = realFunction<Close>("snd_seq_close");
    snd_seq_t *expected = handle;
    g_portMidiHandle.compare_exchange_strong(expected, nullptr);
    return real ? real(handle) : -ENOSYS;
}

} // extern "C"

namespace zonvira::portmidi_sequencer {

void beginPass()
{
    g_mayAsk.store(true, std::memory_order_relaxed);
    g_askedAgain.store(false, std::memory_order_relaxed);
    g_movedLate.store(false, std::memory_order_relaxed);
    g_inPass.store(true, std::memory_order_relaxed);
}

bool endPass()
{
    g_inPass.store(false, std::memory_order_relaxed);
    return g_movedLate.load(std::memory_order_relaxed);
}

std::size_t enlargeReadBuffer(std::size_t bytes)
{
    snd_seq_t *handle = g_portMidiHandle.load();
    if (!handle)
        return 0;
    const std::size_t now = snd_seq_get_input_buffer_size(handle);
    if (now >= bytes)
        return now;
    if (snd_seq_set_input_buffer_size(handle, bytes) < 0)
        return now;
    return snd_seq_get_input_buffer_size(handle);
}

namespace {

// Whether `client` is a kernel client that belongs to no card: one that hands what it gets on to
// its own readers (snd-seq-dummy's Midi Through). A card's ports and programs read for themselves.
bool handsOn(snd_seq_t *handle, int client)
{
    snd_seq_client_info_t *info = nullptr;
    snd_seq_client_info_alloca(&info);
    return snd_seq_get_any_client_info(handle, client, info) >= 0
        && snd_seq_client_info_get_type(info) == SND_SEQ_KERNEL_CLIENT
        && snd_seq_client_info_get_card(info) < 0;
}

// Where what PortMidi's output port sends goes: the port that reads it, and whether that port
// hands it on to readers of its own.
struct Destination
{
    snd_seq_addr_t address{};
    bool handsOn = false;
};

// The destination of PortMidi's output port, the one of its client's ports that others read
// from; none while no output is open or nothing can be asked.
std::optional<Destination> outputDestination(snd_seq_t *handle)
{
    const int self = snd_seq_client_id(handle);
    snd_seq_port_info_t *port = nullptr;
    snd_seq_query_subscribe_t *query = nullptr;
    snd_seq_port_info_alloca(&port);
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_port_info_set_client(port, self);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(handle, port) >= 0) {
        snd_seq_addr_t ours{};
        ours.client = static_cast<unsigned char>(self);
        ours.port = static_cast<unsigned char>(snd_seq_port_info_get_port(port));
        snd_seq_query_subscribe_set_root(query, &ours);
        snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
        snd_seq_query_subscribe_set_index(query, 0);
        if (snd_seq_query_port_subscribers(handle, query) < 0)
            continue;
        Destination destination;
        destination.address = *snd_seq_query_subscribe_get_addr(query);
        destination.handsOn = handsOn(handle, destination.address.client);
        return destination;
    }
    return std::nullopt;
}

// The descriptor PortMidi's handle reads from, which the pool questions go through; -1 if none.
int descriptorOf(snd_seq_t *handle)
{
    pollfd descriptor{};
    return snd_seq_poll_descriptors(handle, &descriptor, 1, POLLIN) == 1 ? descriptor.fd : -1;
}

bool isUserClient(snd_seq_t *handle, int client)
{
    snd_seq_client_info_t *info = nullptr;
    snd_seq_client_info_alloca(&info);
    return snd_seq_get_any_client_info(handle, client, info) >= 0
        && snd_seq_client_info_get_type(info) == SND_SEQ_USER_CLIENT;
}

// The cells of a reader's input pool an event of `bytes` of variable data takes: one for the
// event, and as many again as the data fills (the kernel's snd_seq_event_dup).
int cellsFor(std::size_t bytes)
{
    constexpr std::size_t kCellBytes = sizeof(snd_seq_event_t);
    return 1 + static_cast<int>((bytes + kCellBytes - 1) / kCellBytes);
}

} // namespace

OutputReaders outputReaders()
{
    OutputReaders readers;
    snd_seq_t *handle = g_portMidiHandle.load();
    const int fd = handle ? descriptorOf(handle) : -1;
    if (fd < 0)
        return readers;
    const std::optional<Destination> destination = outputDestination(handle);
    if (!destination || !destination->handsOn)
        return readers;
    readers.count = forEachReader(handle, destination->address, [&](int client) {
        if (inputPoolIsFull(fd, client))
            ++readers.refusing;
    });
    return readers;
}

bool outputReadersHaveRoomFor(std::size_t bytes)
{
    snd_seq_t *handle = g_portMidiHandle.load();
    const int fd = handle ? descriptorOf(handle) : -1;
    if (fd < 0)
        return true;
    const std::optional<Destination> destination = outputDestination(handle);
    if (!destination)
        return true;
    const int cells = cellsFor(bytes);
    // A reader whose pool cannot be asked is taken to have room.
    const auto hasRoom = [&](int client) {
        const int free = inputPoolFree(fd, client);
        return free < 0 || free >= cells;
    };
    if (!destination->handsOn)
        return !isUserClient(handle, destination->address.client)
            || hasRoom(destination->address.client);
    bool room = true;
    forEachReader(handle, destination->address,
                  [&](int client) { room = room && hasRoom(client); });
    return room;
}

bool drainOutput()
{
    snd_seq_t *handle = g_portMidiHandle.load();
    return !handle || snd_seq_drain_output(handle) == 0;
}

bool dropRefusedOutput()
{
    snd_seq_t *handle = g_portMidiHandle.load();
    return handle && snd_seq_extract_output(handle, nullptr) >= 0;
}

} // namespace zonvira::portmidi_sequencer
