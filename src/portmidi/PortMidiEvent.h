#pragma once

#include <portmidi.h>

#include <cstdint>

namespace zonvira {

// One PortMidi event: a 32-bit message word and its timestamp. Status, Data1 and Data2 are
// bytes 0, 1 and 2 of the message; setting one stores the low 8 bits of the value and leaves
// every other bit of the message, and the timestamp, alone.
class PortMidiEvent
{
public:
    PortMidiEvent() = default;
    explicit PortMidiEvent(PmEvent event)
        : message(static_cast<std::uint32_t>(event.message))
        , When(event.timestamp)
    {
    }

    int Status() const { return byteAt(0); }
    int Data1() const { return byteAt(8); }
    int Data2() const { return byteAt(16); }
    void setStatus(int value) { setByteAt(0, value); }
    void setData1(int value) { setByteAt(8, value); }
    void setData2(int value) { setByteAt(16, value); }

    PmEvent toPmEvent() const { return PmEvent{ static_cast<PmMessage>(message), When }; }

    std::uint32_t message = 0;
    PmTimestamp When = 0;

private:
    int byteAt(int shift) const { return static_cast<int>((message >> shift) & 0xFFu); }
    void setByteAt(int shift, int value)
    {
        message = (message & ~(0xFFu << shift))
            | ((static_cast<std::uint32_t>(value) & 0xFFu) << shift);
    }
};

} // namespace zonvira
