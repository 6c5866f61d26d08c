#pragma once

#include "portmidi/MidiStream.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zonvira {

// Zonvira's own MIDI ports, which other programs (a DAW, a recorder, a soft synth) connect to
// while it runs: "Zonvira Out" carries the merged output as the output device would receive it,
// and "Zonvira In" takes what they play into the merge, as an input device would. The run opens
// them as streams the pump treats exactly as PortMidi device streams. On Linux they are the ports
// of an ALSA sequencer client named "Zonvira"; elsewhere there are none.
//
// Made and asked on the controlling thread; a stream it opens is the run's, handed over as
// PortMidi's streams are, and must be gone before this object is.
class VirtualPorts
{
public:
    static constexpr const char *kClientName = "Zonvira";
    static constexpr const char *kOutputName = "Zonvira Out";
    static constexpr const char *kInputName = "Zonvira In";

    virtual ~VirtualPorts() = default;
    VirtualPorts(const VirtualPorts &) = delete;
    VirtualPorts &operator=(const VirtualPorts &) = delete;

    // The ports the platform offers, made at once, or nullptr where it offers none (another
    // system, no sequencer at all): then they are listed nowhere.
    static std::unique_ptr<VirtualPorts> make();

    // A stream opened on one of the ports, or why not: 0, or the negative error number the
    // system gave for the port it refused to make (the ports are made again at each open until
    // the system takes them).
    struct Opened
    {
        std::unique_ptr<MidiStream> stream;
        int error = 0;
    };
    // What is written to the stream goes out of "Zonvira Out" to every program reading it;
    // nobody reading is no error. One such stream at a time.
    virtual Opened openOutput() = 0;
    // What other programs write into "Zonvira In" is read from the stream, from its open on.
    // One such stream at a time.
    virtual Opened openInput() = 0;

    // Of the devices PortMidi lists, in id order (each one's name, and whether it is its output
    // entry), which are these very ports, so that they are not routed as devices. Another
    // program's ports are not, even when they carry the same names.
    virtual std::vector<char> amongDevices(const QStringList &names,
                                           const QList<bool> &isOutput) const = 0;

protected:
    VirtualPorts() = default;
};

} // namespace zonvira
