#pragma once

namespace zonvira {

// PortMidi initialised for the lifetime of this object. Create one before any other PortMidi
// object and destroy it after the last stream object is gone: Pm_Terminate does not close open
// streams, it frees the device table under them.
class PortMidiSession
{
public:
    PortMidiSession();
    ~PortMidiSession();
    PortMidiSession(const PortMidiSession &) = delete;
    PortMidiSession &operator=(const PortMidiSession &) = delete;

    // Pm_Initialize's answer: 0 on success.
    int result() const { return m_result; }

private:
    int m_result;
};

} // namespace zonvira
