#include "MidiThread.h"

#include "Pump.h"
#include "platform/MidiThreadPriority.h"

#include <algorithm>
#include <chrono>

namespace zonvira {

namespace {

constexpr std::chrono::milliseconds kPassPeriod{ 1 };
constexpr std::chrono::milliseconds kQuietPassPeriod{ 4 };
constexpr std::chrono::milliseconds kQuietAfter{ 500 };
// With several inputs, a read of one moves what has just arrived for any other into that
// other's queue, where the sequencer no longer shows it. So after a pass that read input the
// inputs are looked at again when more input arrives, or after this long at the latest.
constexpr std::chrono::milliseconds kLookAgainAfterInput{ 2 };
// What arrives for an input read earlier during the last read of a pass that found nothing
// waits in that input's queue unseen; with several inputs the thread still looks again after
// this long when nothing else wakes it. With one input it sleeps until input or a wake.
constexpr std::chrono::milliseconds kSeveralInputsLookAgain{ 1000 };

} // namespace

PumpDriver::Factory MidiThread::driver()
{
    return [](Pump &pump) { return std::make_unique<MidiThread>(pump, InputWaiter::make()); };
}

MidiThread::MidiThread(Pump &pump, std::unique_ptr<InputWaiter> waiter)
    : m_pump(pump)
    , m_waiter(std::move(waiter))
    , m_thread([this] { run(); })
{
}

MidiThread::~MidiThread()
{
    stop();
}

void MidiThread::wake()
{
    m_waiter->wake();
}

void MidiThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping.store(true, std::memory_order_release);
    m_waiter->wake();
    m_thread.join();
}

void MidiThread::run()
{
    prepareMidiThread();
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastTraffic = Clock::now();
    Clock::time_point lastInput = lastTraffic - kLookAgainAfterInput;
    Clock::time_point nextTick = lastTraffic + kTick;
    const bool severalInputs = m_pump.inputCount() > 1;
    while (!m_stopping.load(std::memory_order_acquire)) {
        const Clock::time_point now = Clock::now();
        if (now >= nextTick) {
            // After a long sleep, the ticks it spanned count, up to as many as a panic waits.
            const auto spanned = std::min<std::chrono::steady_clock::rep>(
                (now - nextTick) / kTick + 1, Pump::kPanicSpacingTicks);
            for (auto n = spanned; n > 0; --n)
                m_pump.tick();
            nextTick = now + kTick;
        }
        const Pump::Moved moved = m_pump.pass();
        if (moved.anything)
            lastTraffic = now;
        // What this pass's later reads moved into earlier inputs' queues is read at the next
        // pass: when more input arrives, or kLookAgainAfterInput later.
        if (moved.input)
            lastInput = now;
        // A dump coming in is read the moment each piece arrives: sent all at once, it would
        // overflow the system's room for input well within one pass period.
        // An input read to the pass's limit holds more already, in queues the system no longer
        // shows as input: the next pass comes at once.
        if (moved.inputLeft)
            continue;
        if (m_pump.readsSysexAsItArrives() && m_waiter->seesInput())
            m_waiter->waitForInput(kPassPeriod);
        else if (m_pump.waitsOnTheClock() || !m_waiter->seesInput())
            m_waiter->waitForWake(now - lastTraffic < kQuietAfter ? kPassPeriod : kQuietPassPeriod);
        else if (severalInputs && now - lastInput < kLookAgainAfterInput)
            m_waiter->waitForInput(kLookAgainAfterInput);
        else
            m_waiter->waitForInput(severalInputs ? kSeveralInputsLookAgain
                                                 : InputWaiter::kNoTimeout);
    }
}

} // namespace zonvira
