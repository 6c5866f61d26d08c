#include "AlsaDeviceWatcher.h"

#include "SequencerDescriptors.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zonvira {

namespace {

// A port that went is told after this long, so that the others of the same device, going with
// it, are told at once; what the device held down is released within it.
constexpr int kWentSettleMs = 10;
// A device plugged in announces its ports over about 15 ms (a card bound again: up to 35 ms).
constexpr int kCameSettleMs = 150;

constexpr unsigned kSubscribable = SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE;

} // namespace

std::unique_ptr<DeviceWatcher> DeviceWatcher::make(const Notice &changed)
{
    return AlsaDeviceWatcher::open(changed);
}

std::unique_ptr<AlsaDeviceWatcher> AlsaDeviceWatcher::open(Notice changed)
{
    snd_seq_t *raw = nullptr;
    if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    Sequencer sequencer(raw);
    if (snd_seq_set_client_name(sequencer.get(), "Zonvira device watcher") < 0)
        return nullptr;
    const int port = snd_seq_create_simple_port(sequencer.get(), "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return nullptr;
    if (snd_seq_connect_from(sequencer.get(), port, SND_SEQ_CLIENT_SYSTEM,
                             SND_SEQ_PORT_SYSTEM_ANNOUNCE)
        < 0)
        return nullptr;
    pollfd descriptor{};
    if (snd_seq_poll_descriptors(sequencer.get(), &descriptor, 1, POLLIN) != 1)
        return nullptr;
    return std::unique_ptr<AlsaDeviceWatcher>(
        new AlsaDeviceWatcher(std::move(sequencer), descriptor.fd, std::move(changed)));
}

AlsaDeviceWatcher::AlsaDeviceWatcher(Sequencer sequencer, int descriptor, Notice changed)
    : m_sequencer(std::move(sequencer))
    , m_descriptor(descriptor)
    , m_changed(std::move(changed))
    , m_notifier(descriptor, QSocketNotifier::Read)
{
    // Announcements are not MIDI: the MIDI thread must not wake for them.
    ignoreSequencerDescriptor(m_descriptor, true);
    m_burst.setSingleShot(true);
    QObject::connect(&m_burst, &QTimer::timeout, &m_burst,
                     [this] { m_changed(m_ports.takeChanges()); });
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier,
                     [this] { readAnnouncements(); });
    learnPortsPresent();
}

AlsaDeviceWatcher::~AlsaDeviceWatcher()
{
    m_notifier.setEnabled(false);
    ignoreSequencerDescriptor(m_descriptor, false);
}

void AlsaDeviceWatcher::learnPortsPresent()
{
    snd_seq_client_info_t *client = nullptr;
    snd_seq_port_info_t *port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(m_sequencer.get(), client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (ours(id))
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(m_sequencer.get(), port) >= 0) {
            if (snd_seq_port_info_get_capability(port) & kSubscribable)
                m_ports.add(id, snd_seq_port_info_get_port(port),
                            QString::fromUtf8(snd_seq_port_info_get_name(port)));
        }
    }
}

bool AlsaDeviceWatcher::ours(int client) const
{
    if (client == snd_seq_client_id(m_sequencer.get()))
        return true;
    snd_seq_client_info_t *info = nullptr;
    snd_seq_client_info_alloca(&info);
    // A client gone before it could be asked about is nobody's any more.
    if (snd_seq_get_any_client_info(m_sequencer.get(), client, info) < 0)
        return false;
    return snd_seq_client_info_get_pid(info) == ::getpid();
}

void AlsaDeviceWatcher::readAnnouncements()
{
    snd_seq_event_t *event = nullptr;
    int soonest = 0;
    int read = 0;
    while ((read = snd_seq_event_input(m_sequencer.get(), &event)) >= 0 && event) {
        const int client = event->data.addr.client;
        const int port = event->data.addr.port;
        switch (event->type) {
        case SND_SEQ_EVENT_PORT_START: {
            snd_seq_port_info_t *info = nullptr;
            snd_seq_port_info_alloca(&info);
            // A port already gone again: its exit follows.
            if (snd_seq_get_any_port_info(m_sequencer.get(), client, port, info) < 0)
                break;
            const bool subscribable = (snd_seq_port_info_get_capability(info) & kSubscribable) != 0;
            if (m_ports.started(client, port, QString::fromUtf8(snd_seq_port_info_get_name(info)),
                                subscribable, ours(client)))
                soonest = soonest ? soonest : kCameSettleMs;
            break;
        }
        case SND_SEQ_EVENT_PORT_EXIT:
            if (m_ports.exited(client, port))
                soonest = kWentSettleMs;
            break;
        case SND_SEQ_EVENT_CLIENT_EXIT:
            if (m_ports.clientExited(client))
                soonest = kWentSettleMs;
            break;
        default: // clients starting, changes, subscriptions: nothing a run needs
            break;
        }
    }
    // Announcements came faster than they were read and some were lost: any of them may matter,
    // and which ports are there now is learned afresh, so that a later one going is still told.
    if (read == -ENOSPC) {
        m_ports.lostTrack();
        learnPortsPresent();
        soonest = kWentSettleMs;
    }
    if (soonest)
        noticeIn(soonest);
}

void AlsaDeviceWatcher::noticeIn(int milliseconds)
{
    if (m_burst.isActive() && m_burst.remainingTime() <= milliseconds)
        return;
    m_burst.start(milliseconds);
}

} // namespace zonvira
