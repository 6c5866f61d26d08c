#include "SequencerVirtualPorts.h"

#include "SequencerDescriptors.h"
#include "SequencerPortInput.h"
#include "SequencerPortOutput.h"

#include <poll.h>

#include <utility>

namespace zonvira {

namespace {

// Room for what other programs play into "Zonvira In" while a pass is away: the kernel's largest
// input pool, and a read buffer that holds the largest event it can bring (a SysEx dump sent as
// one event), as PortMidi's client gets.
constexpr int kInputCells = 2000;
constexpr std::size_t kLargestEventBytes = std::size_t{ 64 } * 1024;

constexpr unsigned kPortTypes = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
// "Zonvira Out" is read by others, "Zonvira In" written to.
constexpr unsigned kOutputCapabilities = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kInputCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// The stream of a port of ours, or why there is none: the port's own error, or no room for the
// stream's buffer.
template<typename Stream, typename... More>
VirtualPorts::Opened streamOn(snd_seq_t *sequencer, int descriptor, int port, More... more)
{
    VirtualPorts::Opened opened;
    if (port < 0) {
        opened.error = port;
        return opened;
    }
    auto stream = std::make_unique<Stream>(sequencer, descriptor, port, more...);
    if (!stream->valid()) {
        opened.error = -ENOMEM;
        return opened;
    }
    opened.stream = std::move(stream);
    return opened;
}

// The sequencer opened past the executable's own snd_seq_open, which takes every handle opened
// for both directions to be PortMidi's (portmidi/PortMidiSequencer.h).
int openSequencer(snd_seq_t **handle)
{
    snd_config_t *configuration = nullptr;
    if (const int result = snd_config_update_ref(&configuration); result < 0)
        return result;
    const int result = snd_seq_open_lconf(handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK,
                                          configuration);
    snd_config_unref(configuration);
    return result;
}

} // namespace

std::unique_ptr<VirtualPorts> VirtualPorts::make()
{
    return SequencerVirtualPorts::open();
}

std::unique_ptr<SequencerVirtualPorts> SequencerVirtualPorts::open()
{
    snd_seq_t *raw = nullptr;
    if (openSequencer(&raw) < 0)
        return nullptr;
    Sequencer sequencer(raw);
    if (snd_seq_set_client_name(sequencer.get(), kClientName) < 0)
        return nullptr;
    pollfd descriptor{};
    if (snd_seq_poll_descriptors(sequencer.get(), &descriptor, 1, POLLIN) != 1)
        return nullptr;
    // Both are best kept; without them the ports still work, with the system's default room.
    snd_seq_set_client_pool_input(sequencer.get(), kInputCells);
    snd_seq_set_input_buffer_size(sequencer.get(), kLargestEventBytes);
    auto ports = std::unique_ptr<SequencerVirtualPorts>(
        new SequencerVirtualPorts(std::move(sequencer), descriptor.fd));
    ports->makePort(ports->m_outputPort, kOutputName, kOutputCapabilities);
    ports->makePort(ports->m_inputPort, kInputName, kInputCapabilities);
    return ports;
}

SequencerVirtualPorts::SequencerVirtualPorts(Sequencer sequencer, int descriptor)
    : m_sequencer(std::move(sequencer))
    , m_descriptor(descriptor)
{
    // Until "Zonvira In" is read, what arrives there must not wake the MIDI thread.
    ignoreSequencerDescriptor(m_descriptor, true);
}

SequencerVirtualPorts::~SequencerVirtualPorts()
{
    ignoreSequencerDescriptor(m_descriptor, false);
}

int SequencerVirtualPorts::makePort(int &port, const char *name, unsigned capabilities)
{
    if (port < 0)
        port = snd_seq_create_simple_port(m_sequencer.get(), name, capabilities, kPortTypes);
    return port;
}

VirtualPorts::Opened SequencerVirtualPorts::openOutput()
{
    return streamOn<SequencerPortOutput>(m_sequencer.get(), m_descriptor,
                                         makePort(m_outputPort, kOutputName, kOutputCapabilities));
}

VirtualPorts::Opened SequencerVirtualPorts::openInput()
{
    return streamOn<SequencerPortInput>(m_sequencer.get(), m_descriptor,
                                        makePort(m_inputPort, kInputName, kInputCapabilities),
                                        kLargestEventBytes);
}

std::vector<char> SequencerVirtualPorts::amongDevices(const QStringList &names,
                                                      const QList<bool> &isOutput) const
{
    std::vector<char> ours(static_cast<std::size_t>(names.size()), 0);
    // PortMidi's devices are the sequencer's ports in its own order: clients ascending, then
    // ports, the system client left out, and of each port that others may subscribe to its
    // output entry (others write to it) first, then its input entry. Asked through a client of
    // its own: this one's handle may be the MIDI thread's now.
    struct Entry
    {
        int client;
        QString name;
        bool output;
    };
    std::vector<Entry> entries;
    snd_seq_t *raw = nullptr;
    if (snd_seq_open(&raw, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) >= 0) {
        const Sequencer asking(raw);
        snd_seq_client_info_t *client = nullptr;
        snd_seq_port_info_t *port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(asking.get(), client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM)
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(asking.get(), port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const QString name = QString::fromUtf8(snd_seq_port_info_get_name(port));
                if (caps & SND_SEQ_PORT_CAP_SUBS_WRITE)
                    entries.push_back({ id, name, true });
                if (caps & SND_SEQ_PORT_CAP_SUBS_READ)
                    entries.push_back({ id, name, false });
            }
        }
    }
    const int self = snd_seq_client_id(m_sequencer.get());
    bool same = entries.size() == ours.size();
    for (std::size_t d = 0; same && d < entries.size(); ++d) {
        const auto k = static_cast<qsizetype>(d);
        same = entries[d].name == names[k] && entries[d].output == isOutput.value(k);
    }
    for (std::size_t d = 0; d < ours.size(); ++d) {
        const auto k = static_cast<qsizetype>(d);
        if (same) {
            ours[d] = entries[d].client == self ? 1 : 0;
            continue;
        }
        // The ports changed since PortMidi looked, or a name is not UTF-8: known by name and
        // direction, which may also leave out another Zonvira's ports until the next look.
        const bool output = isOutput.value(k);
        ours[d] = (output && names[k] == QLatin1String(kInputName))
                || (!output && names[k] == QLatin1String(kOutputName))
            ? 1
            : 0;
    }
    return ours;
}

} // namespace zonvira
