#pragma once

#include <cstdint>

namespace zonvira {

// What an on-screen key (MidiPushbutton) plays through: the channel a press goes out on and the
// sending of its notes. The main window is the one the program gives its keys.
class KeyHandler
{
public:
    virtual ~KeyHandler() = default;

    // The channel a press goes out on, 0..15; a key asks at every press.
    virtual std::int32_t channelFieldValue() const = 0;
    // A Note On of `note` with `velocity` on `channel` (velocity 0 for a release).
    virtual void SendMidiNoteOnChannel(std::int32_t channel, std::int32_t note,
                                       std::int32_t velocity)
        = 0;
};

} // namespace zonvira
