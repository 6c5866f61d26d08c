// PortMidi 217's ALSA sequencer handle, which it keeps in a variable of its own. Its calls into
// alsa-lib go through the dynamic linker, so the snd_seq_open and snd_seq_close defined here,
// in the executable, are the ones PortMidi's initialisation and termination call: they pass
// the call on to alsa-lib and keep the handle PortMidi opened.

#include "portmidi/PortMidiSequencer.h"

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

} // namespace zonvira::portmidi_sequencer
