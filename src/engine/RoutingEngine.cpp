#include "RoutingEngine.h"

#include "ChannelRewrite.h"
#include "EventLine.h"
#include "OutputGuard.h"
#include "portmidi/PortMidiStream.h"
#include "portmidi/SequencerDescriptors.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace zonvira {

namespace {

constexpr std::int32_t kOutputBufferSize = 100;
constexpr std::int32_t kOutputLatency = 0; // every message leaves at once, timestamps ignored
// Each input's PortMidi queue holds a burst: a song's closing reset of every controller on
// every channel, or a SysEx dump that arrived at once, waits whole until the next pass.
constexpr std::int32_t kInputBufferSize = 4096;
// Messages wait here while the output refuses writes (its receiver is not reading), in order,
// and leave as soon as it takes them again: about two seconds of a dense song. The last
// kReleaseRoom places are kept for messages that end a sound (Note Off, pedal up), so that a
// release whose press went out is never the one dropped.
constexpr std::size_t kPendingCapacity = 8192;
constexpr std::size_t kReleaseRoom = 1024;
// How often, at most, a run says how many messages the output did not take.
constexpr std::chrono::seconds kUnsentReportPeriod{ 1 };
// What waited leaves a slice a pass, so that a receiver that has just caught up is not flooded
// again: when its queue in the sequencer overflows, the sequencer throws away everything in it.
constexpr int kBacklogPerPass = 16;
// At Stop, how long the releases may wait for a receiver that is not reading.
constexpr std::chrono::milliseconds kStopSettleTime{ 2000 };
constexpr std::chrono::milliseconds kStopRetryPeriod{ 2 };
// A pass reads at most this many events from one input, so that no input (a feedback loop
// included) can keep a pass going: stopping, the other inputs and the keys get their turn.
constexpr int kMaxEventsPerInputPass = 512;
// An input that fills every one of this many passes in a row brings more than 30,000 messages
// in a fraction of a second, which no player or device sends (a 64 KB SysEx written at once
// fills 32): the output comes back into it (a patchbay connection, a software thru). It is no
// longer read, which ends the loop.
constexpr int kLoopFullPasses = 64;

// Room for about 20 s of a busy input (3000 messages a second) while the window is busy
// elsewhere; 8 bytes a row.
constexpr std::size_t kLogRowCapacity = std::size_t{ 1 } << 16;
// Key and Send messages wait here while an input's SysEx holds the output; when it is full,
// new ones are dropped (a dropped Note On never sounded; a note still sounding is released
// when the run ends). The last kKeyReleaseRoom places take only releases, so that a key let go
// is never dropped because others were pressed meanwhile.
constexpr std::size_t kKeyEventCapacity = 1024;
constexpr std::size_t kKeyReleaseRoom = 256;

// The MIDI thread passes over the inputs about every millisecond while messages come, and
// every few milliseconds after a quiet spell, so that an idle run costs little.
constexpr std::chrono::milliseconds kPassPeriod{ 1 };
constexpr std::chrono::milliseconds kQuietPassPeriod{ 4 };
constexpr std::chrono::milliseconds kQuietAfter{ 500 };
// Real-time priority of the MIDI thread, where it may have one: below the audio servers' own
// threads (JACK's run at 70 and more), above everything that is not real-time.
constexpr int kMidiThreadPriority = 40;
// Where the thread can sleep on the sequencer until input arrives, it still looks again after
// this long; with several inputs sooner, since a read on one input also moves what has just
// arrived for another into that input's queue, where the sequencer no longer shows it.
constexpr int kInputWaitMs = 100;
constexpr int kInputsWaitMs = 5;
// The SysEx hold counts its time in ticks of this length, whatever the pass period.
constexpr std::chrono::milliseconds kGuardTickPeriod{ 25 };

PortMidiEvent sysexEnd()
{
    PortMidiEvent end;
    end.setStatus(0xF7);
    return end;
}

} // namespace

struct RoutingEngine::Run
{
    Run(SpscRing<LogRow> &rows, std::atomic<std::uint64_t> &lost,
        std::atomic<std::uint64_t> &unsent, std::atomic<std::uint64_t> &loops)
        : logRows(rows)
        , lostRows(lost)
        , unsentMessages(unsent)
        , loopingInputs(loops)
    {
    }
    ~Run()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // A message on its way to the output: its source (an input's position, or
    // OutputGuard::kKeys), whether it gets an event line, and the message as it arrived.
    struct Outgoing
    {
        int source = OutputGuard::kKeys;
        bool logged = false;
        std::uint32_t arrived = 0;
        PortMidiEvent event;
    };

    bool pass(bool guardTick);
    bool drainInput(std::size_t k);
    void forward(std::size_t k, PortMidiEvent event);
    bool sendKeyEvents();
    void write(int source, const PortMidiEvent &event);
    void send(const Outgoing &message);
    std::int32_t writeNow(const Outgoing &message);
    bool sendPending();
    void forwardOnMidiThread();
    void waitForInput(std::chrono::milliseconds pollingPeriod);
    void wake();
    void releaseOutput();

    std::unique_ptr<PortMidiStream> output;
    std::vector<std::unique_ptr<PortMidiStream>> inputs;
    std::vector<std::int32_t> channelNums;
    OutputGuard guard;
    SpscRing<LogRow> &logRows;
    std::atomic<std::uint64_t> &lostRows;
    std::atomic<std::uint64_t> &unsentMessages;
    std::atomic<std::uint64_t> &loopingInputs; // bit k: input k found in a loop, not yet said
    // Per input: full passes in a row, and whether it was found in a loop (then it is not read).
    std::vector<int> fullPasses;
    std::vector<char> looping;
    SpscRing<PortMidiEvent> keyEvents{ kKeyEventCapacity };
    // Whoever drives the pump (the MIDI thread, or the caller of pass()) is both ends of this
    // ring: what waits for an output that refuses writes.
    SpscRing<Outgoing> pending{ kPendingCapacity };
    std::size_t pendingCount = 0;
    // PortMidi refused a write because its drain failed: it refuses every write until a drain
    // succeeds.
    bool outputBlocked = false;
    bool threaded = false;
    std::atomic<bool> stopping{ false };
    std::thread midiThread;
    // What the MIDI thread sleeps on between passes where it can: the sequencer's descriptors
    // and, last, wakeFd, through which keys and stop() wake it. Empty: it sleeps by the clock.
    std::vector<pollfd> waitFds;
    int wakeFd = -1;
};

RoutingEngine::RoutingEngine()
    : m_logRows(kLogRowCapacity)
{
}

RoutingEngine::~RoutingEngine()
{
    stop();
}

std::vector<StreamOpen> RoutingEngine::start(const DeviceInventory &devices,
                                             const RoutingSettings &settings, bool threaded)
{
    stop();
    auto run = std::make_unique<Run>(m_logRows, m_lostRows, m_unsentMessages, m_loopingInputs);
    std::vector<StreamOpen> opens;

    // Every output device carrying the output name is opened on the one stream, each open
    // closing the previous one: the last match is the run's output.
    run->output = std::make_unique<PortMidiStream>();
    for (int d = 0; d < devices.count(); ++d) {
        if (devices.names[d] == settings.outputName && devices.hasOutput[d]) {
            const int result = run->output->OpenOutput(d, kOutputBufferSize, kOutputLatency);
            opens.push_back({ true, devices.names[d], result });
        }
    }

    // One stream per matching input device, in settings order. A stream whose open fails
    // keeps its place, holding no stream, so later streams stay paired with their entries.
    for (const QString &name : settings.inputNames) {
        for (int d = 0; d < devices.count(); ++d) {
            if (devices.names[d] == name && devices.hasInput[d]) {
                auto &stream = run->inputs.emplace_back(std::make_unique<PortMidiStream>());
                // The output's own port as an input (a saved choice or command line naming
                // Midi Through on both sides) would feed every message back in for ever.
                if (run->output->isOpen() && name == settings.outputName) {
                    opens.push_back({ false, name, 0, true });
                    continue;
                }
                const int result = stream->OpenInput(d, kInputBufferSize);
                opens.push_back({ false, devices.names[d], result });
            }
        }
    }

    run->fullPasses.assign(run->inputs.size(), 0);
    run->looping.assign(run->inputs.size(), 0);
    run->channelNums.assign(settings.inputChannelNums.cbegin(), settings.inputChannelNums.cend());
    run->threaded = threaded;
    if (threaded) {
        for (const int fd : alsaSequencerDescriptors())
            run->waitFds.push_back({ fd, POLLIN, 0 });
        run->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (run->waitFds.empty() || run->wakeFd < 0)
            run->waitFds.clear();
        else
            run->waitFds.push_back({ run->wakeFd, POLLIN, 0 });
    }
    m_run = std::move(run);
    // From here until stop() joins it, only the MIDI thread touches the streams.
    if (threaded)
        m_run->midiThread = std::thread([run = m_run.get()] { run->forwardOnMidiThread(); });
    return opens;
}

void RoutingEngine::stop()
{
    if (!m_run)
        return;
    if (m_run->midiThread.joinable()) {
        m_run->stopping.store(true, std::memory_order_release);
        m_run->wake();
        m_run->midiThread.join();
    }
    // The streams are this thread's again.
    m_run->releaseOutput();
    m_run->output->Close();
    for (auto &input : m_run->inputs)
        input->Close();
    m_run.reset();
}

bool RoutingEngine::isRunning() const
{
    return m_run != nullptr;
}

bool RoutingEngine::isThreaded() const
{
    return m_run && m_run->threaded;
}

int RoutingEngine::inputStreamCount() const
{
    return m_run ? static_cast<int>(m_run->inputs.size()) : 0;
}

bool RoutingEngine::outputIsOpen() const
{
    return m_run && m_run->output->isOpen();
}

void RoutingEngine::pass()
{
    if (m_run && !m_run->threaded)
        m_run->pass(true);
}

void RoutingEngine::sendKeyEvent(const PortMidiEvent &event)
{
    if (!m_run)
        return;
    SpscRing<PortMidiEvent> &keys = m_run->keyEvents;
    if (!OutputGuard::endsSound(event) && keys.waiting() >= keys.capacity() - kKeyReleaseRoom)
        return;
    keys.push(event);
    if (m_run->threaded)
        m_run->wake();
    else
        m_run->sendKeyEvents();
}

std::vector<int> RoutingEngine::takeLoopingInputs()
{
    const std::uint64_t bits = m_loopingInputs.exchange(0, std::memory_order_relaxed);
    std::vector<int> inputs;
    for (int k = 0; k < 64; ++k) {
        if (bits & (std::uint64_t{ 1 } << k))
            inputs.push_back(k);
    }
    return inputs;
}

std::uint64_t RoutingEngine::takeUnsentCount()
{
    // During a run at most once a second, so that a receiver away for a while costs a line or
    // two rather than one a take; after the run, whatever is left.
    const auto now = std::chrono::steady_clock::now();
    if (m_run && now < m_nextUnsentReport)
        return 0;
    const std::uint64_t count = m_unsentMessages.exchange(0, std::memory_order_relaxed);
    if (count > 0)
        m_nextUnsentReport = now + kUnsentReportPeriod;
    return count;
}

std::uint64_t RoutingEngine::takeLogRows(const std::function<void(const LogRow &)> &sink)
{
    // At most one ring's worth, so that a busy input cannot keep this loop going.
    LogRow row{};
    for (std::size_t n = 0; n < m_logRows.capacity() && m_logRows.pop(row); ++n)
        sink(row);
    return m_lostRows.exchange(0, std::memory_order_relaxed);
}

void RoutingEngine::Run::forwardOnMidiThread()
{
    // Where the system grants it (root, or the audio group's real-time limit on most Linux
    // desktops), the MIDI thread runs at real-time priority, so that it is let in as soon as it
    // wakes, whatever the window is busy with; elsewhere it runs as any other thread.
    sched_param realTime{};
    realTime.sched_priority = kMidiThreadPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime);
    pthread_setname_np(pthread_self(), "zonvira-midi"); // as top -H and debuggers show it

    using Clock = std::chrono::steady_clock;
    Clock::time_point lastTraffic = Clock::now();
    Clock::time_point nextGuardTick = lastTraffic + kGuardTickPeriod;
    while (!stopping.load(std::memory_order_acquire)) {
        const Clock::time_point now = Clock::now();
        const bool guardTick = now >= nextGuardTick;
        if (guardTick)
            nextGuardTick = now + kGuardTickPeriod;
        if (pass(guardTick))
            lastTraffic = now;
        waitForInput(now - lastTraffic < kQuietAfter ? kPassPeriod : kQuietPassPeriod);
    }
}

void RoutingEngine::Run::waitForInput(std::chrono::milliseconds pollingPeriod)
{
    // While an input's SysEx holds the output, the others' messages wait in their PortMidi
    // queues, where the sequencer does not show them: look again by the clock. So also where
    // there is no sequencer to sleep on.
    // So too while messages wait for the output, which is tried again on every pass.
    if (waitFds.empty() || guard.sysexOwner() || pendingCount > 0 || outputBlocked) {
        std::this_thread::sleep_for(pollingPeriod);
        return;
    }
    const int timeout = inputs.size() > 1 ? kInputsWaitMs : kInputWaitMs;
    if (poll(waitFds.data(), waitFds.size(), timeout) > 0 && (waitFds.back().revents & POLLIN)) {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &wakes, sizeof wakes);
    }
}

void RoutingEngine::Run::wake()
{
    // Never blocks: the descriptor is non-blocking, and a full counter already means "wake up".
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

bool RoutingEngine::Run::pass(bool guardTick)
{
    if (guardTick && guard.tick()) {
        // The input stopped in the middle of its SysEx: end it so that the others can go on.
        write(*guard.sysexOwner(), sysexEnd());
    }
    bool moved = sendPending();
    // While an input's SysEx is in progress on the output, that input goes first and the
    // others wait in their own queues until it ends.
    if (const auto owner = guard.sysexOwner())
        moved |= drainInput(static_cast<std::size_t>(*owner));
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (!guard.holdsBack(static_cast<int>(k)))
            moved |= drainInput(k);
    }
    return sendKeyEvents() || moved;
}

bool RoutingEngine::Run::drainInput(std::size_t k)
{
    if (looping[k])
        return false;
    PortMidiStream &input = *inputs[k];
    std::optional<PortMidiEvent> event;
    bool moved = false;
    for (int n = 0; n < kMaxEventsPerInputPass; ++n) {
        // Read fetches what has arrived just as Poll does, so there is no Poll first. While an
        // input overflow is pending the queue looks empty, and only a Read hands over the
        // overflow and clears it; after that the input delivers again.
        const std::int32_t result = input.Read(event);
        if (result == 1) {
            forward(k, *event);
            moved = true;
        } else if (result != pmBufferOverflow) {
            fullPasses[k] = 0;
            return moved; // drained, no stream, or a failed read: try again next pass
        }
    }
    if (++fullPasses[k] >= kLoopFullPasses) {
        looping[k] = 1;
        if (k < 64)
            loopingInputs.fetch_or(std::uint64_t{ 1 } << k, std::memory_order_relaxed);
    }
    return moved;
}

void RoutingEngine::Run::forward(std::size_t k, PortMidiEvent event)
{
    // The log shows the message as it arrived; the output gets it with its channel forced. A
    // stream beyond the last settings entry (a name that matched several devices) keeps its
    // channel.
    const std::uint32_t arrived = event.message;
    if (k < channelNums.size())
        event.setStatus(forcedStatus(event.Status(), channelNums[k]));
    send({ static_cast<int>(k), true, arrived, event });
}

bool RoutingEngine::Run::sendKeyEvents()
{
    bool sent = false;
    PortMidiEvent event;
    while (!guard.holdsBack(OutputGuard::kKeys) && keyEvents.pop(event)) {
        write(OutputGuard::kKeys, event);
        sent = true;
    }
    return sent;
}

void RoutingEngine::Run::write(int source, const PortMidiEvent &event)
{
    send({ source, false, 0, event });
}

void RoutingEngine::Run::send(const Outgoing &message)
{
    // Just refused: the receiver may have read meanwhile (and a port that has gone refuses at
    // once, without keeping the message).
    if (outputBlocked && pendingCount == 0)
        sendPending();
    if (outputBlocked || pendingCount > 0) {
        // Behind what already waits, in order. What is told to the guard now is what the
        // output will get: a SysEx waiting here holds the others back as one being written.
        const std::size_t room = OutputGuard::endsSound(message.event)
            ? kPendingCapacity
            : kPendingCapacity - kReleaseRoom;
        if (pendingCount < room && pending.push(message)) {
            ++pendingCount;
            guard.written(message.source, message.event, 0);
        } else {
            unsentMessages.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    const std::int32_t result = writeNow(message);
    guard.written(message.source, message.event, result == pmHostError ? 0 : result);
}

std::int32_t RoutingEngine::Run::writeNow(const Outgoing &message)
{
    const std::int32_t result = output->Write(message.event);
    // pmHostError: PortMidi put the message into its output buffer but could not drain it (the
    // receiver is not reading, or its port has gone). The message leaves with the next drain
    // that succeeds; until then PortMidi refuses every write.
    if (result == pmHostError)
        outputBlocked = true;
    if (result >= 0 || result == pmHostError) {
        if (message.logged
            && !logRows.push({ static_cast<std::int32_t>(message.source), message.arrived }))
            lostRows.fetch_add(1, std::memory_order_relaxed);
    } else if (output->isOpen()) {
        unsentMessages.fetch_add(1, std::memory_order_relaxed);
    } else if (message.logged
               && !logRows.push({ static_cast<std::int32_t>(message.source), message.arrived })) {
        // No output at all: the log still shows what came in.
        lostRows.fetch_add(1, std::memory_order_relaxed);
    }
    return result;
}

bool RoutingEngine::Run::sendPending()
{
    if (outputBlocked) {
        if (output->Flush() < 0)
            return false;
        outputBlocked = false;
    }
    bool sent = false;
    Outgoing message;
    for (int n = 0; n < kBacklogPerPass && !outputBlocked && pending.pop(message); ++n) {
        --pendingCount;
        sent = true;
        const std::int32_t result = writeNow(message);
        if (result < 0 && result != pmHostError)
            guard.written(message.source, message.event, result);
    }
    return sent;
}

void RoutingEngine::Run::releaseOutput()
{
    // Key messages still waiting were never sent: nothing of theirs sounds.
    PortMidiEvent unsent;
    while (keyEvents.pop(unsent)) { }
    // Leave the output usable: end an unfinished SysEx, then silence every note still sounding.
    if (const auto owner = guard.sysexOwner())
        write(*owner, sysexEnd());
    for (const PortMidiEvent &release : guard.releases())
        write(OutputGuard::kKeys, release);
    // A receiver that is not reading gets a moment to take them.
    const auto deadline = std::chrono::steady_clock::now() + kStopSettleTime;
    sendPending();
    while ((outputBlocked || pendingCount > 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kStopRetryPeriod);
        sendPending();
    }
    unsentMessages.fetch_add(pendingCount, std::memory_order_relaxed);
    guard.reset();
}

} // namespace zonvira
