#pragma once

#include "AlsaHandles.h"

#include "PortAnnouncements.h"
#include "platform/DeviceWatcher.h"

#include <QSocketNotifier>
#include <QTimer>

#include <alsa/asoundlib.h>

#include <functional>
#include <memory>

namespace zonvira {

// The device watcher on Linux: a sequencer client of our own, apart from PortMidi's, with one
// port that receives what the system announce port (0:1) says about ports and clients coming and
// going. Its descriptor is read on a QSocketNotifier in the controlling thread; the MIDI thread
// never sleeps on it.
class AlsaDeviceWatcher final : public DeviceWatcher
{
public:
    // nullptr when there is no sequencer, or it refuses the client, the port or the connection.
    static std::unique_ptr<AlsaDeviceWatcher> open(Notice changed);
    ~AlsaDeviceWatcher() override;
    AlsaDeviceWatcher(const AlsaDeviceWatcher &) = delete;
    AlsaDeviceWatcher &operator=(const AlsaDeviceWatcher &) = delete;

private:
    using Sequencer = SequencerHandle;

    AlsaDeviceWatcher(Sequencer sequencer, int descriptor, Notice changed);
    // Asks the sequencer for every port there is now.
    void learnPortsPresent();
    void readAnnouncements();
    // Whether the client is one of this process's (PortMidi's, or this watcher's own).
    bool ours(int client) const;
    void noticeIn(int milliseconds);

    Sequencer m_sequencer;
    int m_descriptor = -1;
    PortAnnouncements m_ports;
    Notice m_changed;
    QSocketNotifier m_notifier;
    QTimer m_burst;
};

} // namespace zonvira
