// PortMidi 217's ALSA sequencer handle, which it keeps in a variable of its own. Its calls into
// alsa-lib go through the dynamic linker, so the snd_seq_open and snd_seq_close defined here,
// in the executable, are the ones PortMidi's initialisation and termination call: they pass
// the call on to alsa-lib and keep the handle PortMidi opened.

#include "portmidi/PortMidiSequencer.h"

#include "SequencerPools.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>

namespace {

// PortMidi opens the sequencer for both directions; this process's other clients (the device
// watcher) open it for input only and are not kept.
std::atomic<snd_seq_t *> g_portMidiHandle{ nullptr };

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

} // namespace

OutputReaders outputReaders()
{
    OutputReaders readers;
    snd_seq_t *handle = g_portMidiHandle.load();
    pollfd descriptor{};
    if (!handle || snd_seq_poll_descriptors(handle, &descriptor, 1, POLLIN) != 1)
        return readers;
    // PortMidi's output port is the one of its client's ports that others read from.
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
        const snd_seq_addr_t destination = *snd_seq_query_subscribe_get_addr(query);
        if (!handsOn(handle, destination.client))
            return readers;
        readers.count = 0;
        snd_seq_query_subscribe_set_root(query, &destination);
        for (int k = 0;; ++k) {
            snd_seq_query_subscribe_set_index(query, k);
            if (snd_seq_query_port_subscribers(handle, query) < 0)
                break;
            ++readers.count;
            if (inputPoolIsFull(descriptor.fd, snd_seq_query_subscribe_get_addr(query)->client))
                ++readers.refusing;
        }
        return readers;
    }
    return readers;
}

bool dropRefusedOutput()
{
    snd_seq_t *handle = g_portMidiHandle.load();
    return handle && snd_seq_extract_output(handle, nullptr) >= 0;
}

} // namespace zonvira::portmidi_sequencer
