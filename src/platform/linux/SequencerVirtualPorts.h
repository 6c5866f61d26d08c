#pragma once

#include "AlsaHandles.h"

#include "platform/VirtualPorts.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace zonvira {

// Zonvira's own ports on Linux: an ALSA sequencer client of this process named "Zonvira", apart
// from PortMidi's, with "Zonvira Out" (others subscribe to read it) and "Zonvira In" (others
// subscribe to write to it), both of the types sequencer programs list (MIDI generic,
// application). A second Zonvira gets a client of its own, with its own number. The client's
// descriptor is left out of what the MIDI thread sleeps on except while "Zonvira In" is read.
class SequencerVirtualPorts final : public VirtualPorts
{
public:
    // nullptr when there is no sequencer or it refuses the client; a port it refuses is tried
    // again at each open, which then says why.
    static std::unique_ptr<SequencerVirtualPorts> open();
    ~SequencerVirtualPorts() override;
    SequencerVirtualPorts(const SequencerVirtualPorts &) = delete;
    SequencerVirtualPorts &operator=(const SequencerVirtualPorts &) = delete;

    Opened openOutput() override;
    Opened openInput() override;
    std::vector<char> amongDevices(const QStringList &names,
                                   const QList<bool> &isOutput) const override;

private:
    using Sequencer = SequencerHandle;

    SequencerVirtualPorts(Sequencer sequencer, int descriptor);
    // The port made now unless it exists: its number, or the system's negative error number.
    int makePort(int &port, const char *name, unsigned capabilities);

    Sequencer m_sequencer;
    int m_descriptor;
    int m_outputPort = -1;
    int m_inputPort = -1;
};

} // namespace zonvira
