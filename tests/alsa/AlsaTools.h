#pragma once

// The ALSA command-line tools (alsa-utils) the end-to-end tests drive the sequencer with.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <QStringList>
#include <optional>

namespace alsatest {

// The status log's line for a message read from input stream `stream`, as it arrived, written
// out here independently of the program's own formatting.
QString eventLogLine(int stream, const QString &name, int status, int data1, int data2);

// Why the tests cannot run on this machine, or an empty string when they can.
QString missingPrerequisite();
// The exit status for a test program on a machine where the tests cannot run, having said why:
// 77 (CTest's SKIP_RETURN_CODE), or 1 where the sequencer is meant to be there
// (ZONVIRA_ALSA_REQUIRED, as .ci/alsa-tests sets it). Nothing when they can run.
std::optional<int> cannotRunStatus();

// Writes `hexBytes` ("90 3C 64 ...") into the virtual raw MIDI device hw:0,`device`; its
// sequencer port "VirMIDI 0-<device>" passes them on as input to whoever subscribed to it.
// Returns once amidi has finished, without running the event loop, so the window's event pump
// does not run meanwhile. An empty string on success, otherwise what went wrong.
QString sendToVirmidi(int device, const QString &hexBytes);

// Unbinds the virtual MIDI card from its driver (`bound` false) or binds it again: its ports go
// or come as a USB device's do. Empty on success, else why not.
QString bindVirmidiCard(bool bound);

// A subscription made with aconnect for as long as it lives. Between two kernel clients (a
// virtual raw MIDI port and Midi Through) it would outlive the test and feed the next one.
class Subscription
{
public:
    Subscription(QString from, QString to);
    ~Subscription();
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    // Empty when it was made, else what aconnect said and between which ports.
    const QString &error() const { return m_error; }

private:
    QString m_from;
    QString m_to;
    bool m_made = false;
    QString m_error;
};

// The line the program writes when it has opened a device ("input" or "output") without error.
QString openedLine(const QString &direction, const QString &name);

// `lines` sorted: for lines whose order the program does not promise (releases at the end).
QStringList sorted(QStringList lines);

// The virtual raw MIDI device hw:0,`device` held open for writing across several writes, so
// that the kernel keeps one message's bytes together from one write to the next (each open of
// the device starts its parsing afresh: a SysEx split over two amidi calls loses its tail).
class RawMidiWriter
{
public:
    explicit RawMidiWriter(int device);
    ~RawMidiWriter();
    RawMidiWriter(const RawMidiWriter &) = delete;
    RawMidiWriter &operator=(const RawMidiWriter &) = delete;
    // Writes `hexBytes` and returns once the kernel has passed them on to the sequencer, without
    // running the event loop. An empty string on success, otherwise what went wrong.
    QString write(const QString &hexBytes);

private:
    int m_fd = -1;
    QString m_error;
};

// One sequencer port as the kernel lists it in /proc/asound/seq/clients.
struct SequencerPort
{
    int client = 0;
    int port = 0;
    QString name; // exactly as the sequencer holds it, trailing spaces included
    bool readable = false; // others may subscribe to what it sends (an input for us)
    bool writable = false; // others may subscribe to send to it (an output for us)
};

// Every port of every client but System (client 0), in client and port order, read from the
// kernel's own listing. On failure an empty list and `error` says why.
QList<SequencerPort> sequencerPorts(QString *error);

// A sequencer client of this process with one duplex port whose name ends in blanks, made
// through the kernel's interface directly (no alsa-lib). None of the guest's own ports has
// such a name. It lives as long as the object; create it before PortMidi enumerates.
class PaddedNamePort
{
public:
    static constexpr const char *kName = "Zonvira Pad Port  ";
    PaddedNamePort();
    ~PaddedNamePort();
    PaddedNamePort(const PaddedNamePort &) = delete;
    PaddedNamePort &operator=(const PaddedNamePort &) = delete;
    // Empty once the port exists, else why it could not be made.
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// Watches what one sequencer port sends, through aseqdump: one decoded line per event, with
// the source address and the column padding removed ("Note on 3, note 60, velocity 100",
// "Clock", "System exclusive F0 7E 7F 09 01 F7").
class SequencerMonitor
{
public:
    // An empty `port`: aseqdump subscribes to nothing and only its own port, named "aseqdump",
    // takes what is sent to it (a receiver that a program sends to directly).
    explicit SequencerMonitor(QString port);
    ~SequencerMonitor();
    SequencerMonitor(const SequencerMonitor &) = delete;
    SequencerMonitor &operator=(const SequencerMonitor &) = delete;

    // Returns once aseqdump has subscribed to the port; empty on success, else why not.
    QString start();
    // Everything received so far, in arrival order. New output is picked up while the event
    // loop runs (QTRY_* runs it).
    QStringList events();
    // Runs the event loop until `count` events have come or `timeoutMs` has passed (then says
    // how many came), and returns them all.
    QStringList waitForEvents(qsizetype count, int timeoutMs);
    // Stops aseqdump (SIGSTOP), so that it reads nothing and its queue in the sequencer fills,
    // or lets it go on (SIGCONT). False when there is no aseqdump to signal.
    bool pause(bool paused);

private:
    QString m_port;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_events;
};

} // namespace alsatest
