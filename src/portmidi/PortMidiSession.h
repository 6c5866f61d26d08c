#pragma once

#include <cstdint>

namespace zonvira {

// PortMidi initialised for the lifetime of this object: the one place PortMidi starts and ends.
// Create one before any other PortMidi object and destroy it after the last stream object is
// gone: Pm_Terminate does not close open streams, it frees the device table under them.
class PortMidiSession
{
public:
    // What a restart answered: Pm_Terminate's and Pm_Initialize's results, 0 on success.
    struct Restart
    {
        std::int32_t terminateResult = 0;
        std::int32_t initializeResult = 0;
    };

    PortMidiSession();
    ~PortMidiSession();
    PortMidiSession(const PortMidiSession &) = delete;
    PortMidiSession &operator=(const PortMidiSession &) = delete;

    // Pm_Initialize's answer: 0 on success.
    int result() const { return m_result; }
    // PortMidi terminated and initialised again: the only way PortMidi 217 sees devices that
    // came or went. Every device id changes meaning; no stream may be open.
    Restart restart();

private:
    int m_result;
};

} // namespace zonvira
