#pragma once

// Sequencer clients of the test process itself, made through alsa-lib: ports with names of the
// test's choosing that other programs see come and go and that send what the test says, and a
// synth that records what it is sent and can be told to stop reading.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

using snd_seq_t = struct _snd_seq;
using snd_midi_event_t = struct snd_midi_event;

namespace alsatest {

// One client of this process: its ports come and go as the test says, each announced to every
// program watching the sequencer. Use it from one thread at a time.
class SequencerClient
{
public:
    explicit SequencerClient(const QString &clientName);
    ~SequencerClient();
    SequencerClient(const SequencerClient &) = delete;
    SequencerClient &operator=(const SequencerClient &) = delete;

    // Empty while all went well, else what failed first.
    const QString &error() const { return m_error; }
    int clientId() const;
    // A port others may subscribe to and read (an input for the program); its number, or -1.
    int addSourcePort(const QString &name);
    bool deletePort(int port);
    // Sends `bytes` (whole channel messages) from `port` to its subscribers, at once.
    bool send(int port, const QByteArray &bytes);
    // Sends one SysEx (F0 ... F7) from `port` to its subscribers as one sequencer event, as a
    // librarian or a sequencer program does, however long it is (up to what the kernel's pools
    // hold, about 56 KB).
    bool sendSysex(int port, const QByteArray &sysex);

private:
    // Whether `result` is a success; else keeps what failed, unless something failed before.
    bool check(const char *what, int result);

    snd_seq_t *m_sequencer = nullptr;
    snd_midi_event_t *m_encoder = nullptr;
    QString m_error;
};

// A synth: one client with one port named `portName` that others may subscribe to and write to
// (an output for the program). A thread of its own reads what arrives and keeps every channel
// message as its bytes ("90 3C 64"), a Note On with velocity 0 included as it came, and the bytes
// of every SysEx in a row. Its queue in the sequencer holds `queueCells` events (the kernel's
// default is 200, its most 2000); it reads events of any size that queue can hold.
class SequencerSynth
{
public:
    SequencerSynth(const QString &portName, int queueCells);
    ~SequencerSynth();
    SequencerSynth(const SequencerSynth &) = delete;
    SequencerSynth &operator=(const SequencerSynth &) = delete;

    const QString &error() const { return m_error; }
    // "CLIENT:PORT" of its port, as aconnect takes it.
    QString address() const;
    // Stops reading (what comes waits in the sequencer, until its queue overflows) or reads on.
    void setReading(bool reading) { m_reading = reading; }
    // What arrived so far, in order.
    QList<QByteArray> messages() const;
    qsizetype count() const;
    // The bytes of every SysEx event that arrived, one after the other.
    QByteArray sysex() const;
    // How often the sequencer said the queue had overflowed (it then throws away what waited).
    int overflows() const { return m_overflows; }

private:
    void read();

    snd_seq_t *m_sequencer = nullptr;
    snd_midi_event_t *m_decoder = nullptr;
    QString m_error;
    std::atomic<bool> m_reading{ true };
    std::atomic<bool> m_stopping{ false };
    std::atomic<int> m_overflows{ 0 };
    mutable std::mutex m_lock;
    QList<QByteArray> m_messages;
    QByteArray m_sysex;
    std::thread m_thread;
};

} // namespace alsatest
