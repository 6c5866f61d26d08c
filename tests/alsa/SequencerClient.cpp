/*
 * Plays MIDI into the ALSA sequencer and records what arrives there, each through a sequencer
 * client of its own. The sending side turns raw bytes into events and hands them, unqueued, to
 * whatever is subscribed to its source port. The receiving side owns one writable port and a
 * thread that sorts arriving events into a message list and a sysex buffer, both shared with
 * callers under m_lock. Each constructor stops at its first failure and keeps the text, so look at
 * the error before relying on the object.
 */
#include "SequencerClient.h"

#include <alsa/asoundlib.h>

#include <poll.h>

#include <chrono>
#include <vector>

namespace alsatest {

namespace {

constexpr unsigned kPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;

QString alsaError(const char *what, int result)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
        + QString::fromLocal8Bit(snd_strerror(result));
}

} // namespace

SequencerClient::SequencerClient(const QString &clientName)
{
    if (!check("snd_seq_open",
               snd_seq_open(&m_sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK))) {
        // A null handle marks the client as unusable; the methods below and the destructor test
        // for it.
        m_sequencer = nullptr;
        return;
    }
    if (!check("snd_seq_set_client_name",
               snd_seq_set_client_name(m_sequencer, clientName.toUtf8().constData())))
        return;
    if (check("snd_midi_event_new", snd_midi_event_new(256, &m_encoder)))
        snd_midi_event_no_status(m_encoder, 1);
}

SequencerClient::~SequencerClient()
{
    if (m_encoder)
        snd_midi_event_free(m_encoder);
    if (m_sequencer)
        snd_seq_close(m_sequencer); // the kernel removes the ports that are left
}

// Zero and above count as success because some calls return a value, such as a new port's number.
// Only the first failure is kept, so a later one cannot hide its cause.
bool SequencerClient::check(const char *what, int result)
{
    if (result >= 0)
        return true;
    if (m_error.isEmpty())
        m_error = alsaError(what, result);
    return false;
}

int SequencerClient::clientId() const
{
    return m_sequencer ? snd_seq_client_id(m_sequencer) : -1;
}

int SequencerClient::addSourcePort(const QString &name)
{
    if (!m_sequencer)
        return -1;
    const int port
        = snd_seq_create_simple_port(m_sequencer, name.toUtf8().constData(),
                                     SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, kPortType);
    return check("snd_seq_create_simple_port", port) ? port : -1;
}

bool SequencerClient::deletePort(int port)
{
    return m_sequencer
        && check("snd_seq_delete_simple_port", snd_seq_delete_simple_port(m_sequencer, port));
}

bool SequencerClient::send(int port, const QByteArray &bytes)
{
    if (!m_sequencer || !m_encoder)
        return false;
    // Drops any half-finished message and running status of an earlier call, so each call's bytes
    // must begin with a status byte.
    snd_midi_event_reset_encode(m_encoder);
    // The encoder returns 1 only on the byte that completes a message: for 90 3C 64 the first two
    // bytes are skipped over and the third sends the event. Several messages in one array go out
    // one by one.
    for (const char byte : bytes) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (snd_midi_event_encode_byte(m_encoder, static_cast<unsigned char>(byte), &event) != 1)
            continue;
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (!check("snd_seq_event_output_direct", snd_seq_event_output_direct(m_sequencer, &event)))
            return false;
    }
    return true;
}

bool SequencerClient::sendSysex(int port, const QByteArray &sysex)
{
    if (!m_sequencer)
        return false;
    // The event passes whole through this client's output pool and buffer.
    constexpr std::size_t kMostCells = 2000;
    if (!check("snd_seq_set_client_pool_output",
               snd_seq_set_client_pool_output(m_sequencer, kMostCells))
        || !check("snd_seq_set_output_buffer_size",
                  snd_seq_set_output_buffer_size(m_sequencer, std::size_t(sysex.size()) + 1024)))
        return false;
    // The event stores just a pointer to the data, and a writable one, so this copy must live
    // until the send below.
    QByteArray bytes = sysex;
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(bytes.size()), bytes.data());
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return check("snd_seq_event_output_direct", snd_seq_event_output_direct(m_sequencer, &event));
}

SequencerSynth::SequencerSynth(const QString &portName, int queueCells)
{
    int result = snd_seq_open(&m_sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
        m_sequencer = nullptr;
        m_error = alsaError("snd_seq_open", result);
        return;
    }
    const QByteArray name = portName.toUtf8();
    // The chain ends at the first failing call, with its code left in result. With 200 cells the
    // input buffer is 201 * 28 = 5628 bytes.
    if ((result = snd_seq_set_client_name(m_sequencer, name.constData())) < 0
        || (result = snd_seq_set_client_pool_input(m_sequencer, std::size_t(queueCells))) < 0
        // Room to read the largest event the queue holds (28 bytes a cell).
        || (result = snd_seq_set_input_buffer_size(m_sequencer, std::size_t(queueCells + 1) * 28))
            < 0
        || (result = snd_seq_create_simple_port(
                m_sequencer, name.constData(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                kPortType))
            < 0
        || (result = snd_midi_event_new(256, &m_decoder)) < 0) {
        m_error = alsaError("a synth client", result);
        return;
    }
    // Makes the decoder write every status byte. With running status a second Note On would decode
    // as 40 50 and fail read()'s check of the first byte.
    snd_midi_event_no_status(m_decoder, 1);
    // Started last, since read() uses the sequencer and the decoder without checking them.
    m_thread = std::thread([this] { read(); });
}

SequencerSynth::~SequencerSynth()
{
    // The thread must be joined before the decoder and the sequencer it uses are freed.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_decoder)
        snd_midi_event_free(m_decoder);
    if (m_sequencer)
        snd_seq_close(m_sequencer);
}

QList<QByteArray> SequencerSynth::messages() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

QString SequencerSynth::address() const
{
    return QStringLiteral("%1:0").arg(m_sequencer ? snd_seq_client_id(m_sequencer) : -1);
}

QByteArray SequencerSynth::sysex() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_sysex;
}

qsizetype SequencerSynth::count() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_messages.size();
}

void SequencerSynth::read()
{
    std::vector<pollfd> fds(std::size_t(snd_seq_poll_descriptors_count(m_sequencer, POLLIN)));
    snd_seq_poll_descriptors(m_sequencer, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    while (!m_stopping) {
        // While reading is off, events stay in the kernel's queue and fill it, as with a program
        // that hangs.
        if (!m_reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The 20 ms limit lets the loop notice m_stopping when nothing arrives.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        // Reads until nothing is left: one input call may fetch several events into the library's
        // buffer, where poll() would not see them.
        while (m_reading) {
            snd_seq_event_t *event = nullptr;
            const int result = snd_seq_event_input(m_sequencer, &event);
            if (result == -ENOSPC) { // the queue overflowed: the kernel has emptied it
                ++m_overflows;
                continue;
            }
            if (result < 0 || !event)
                break;
            if (event->type == SND_SEQ_EVENT_SYSEX) {
                // A long sysex may arrive as several events, so the pieces are joined in order.
                const std::lock_guard<std::mutex> lock(m_lock);
                m_sysex.append(static_cast<const char *>(event->data.ext.ptr),
                               qsizetype(event->data.ext.len));
                continue;
            }
            unsigned char bytes[16];
            const long size = snd_midi_event_decode(m_decoder, bytes, sizeof bytes, event);
            // Keeps channel messages only, 80 to EF; events with no MIDI form, such as
            // subscription notices, give no positive size.
            if (size > 0 && bytes[0] >= 0x80 && bytes[0] < 0xF0) {
                const std::lock_guard<std::mutex> lock(m_lock);
                m_messages.append(QByteArray(reinterpret_cast<const char *>(bytes), size));
            }
        }
    }
}

} // namespace alsatest
