// Where PortMidi is not on an ALSA sequencer there is no shared handle of its to reach.

#include "portmidi/PortMidiSequencer.h"

namespace zonvira::portmidi_sequencer {

void beginPass() { }

bool endPass()
{
    return false;
}

std::size_t enlargeReadBuffer(std::size_t /*bytes*/)
{
    return 0;
}

OutputReaders outputReaders()
{
    return {};
}

bool dropRefusedOutput()
{
    return false;
}

bool outputReadersHaveRoomFor(std::size_t /*bytes*/)
{
    return true;
}

bool drainOutput()
{
    return true;
}

} // namespace zonvira::portmidi_sequencer
