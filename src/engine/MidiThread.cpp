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
    Clock::time_point nextTick = lastTraffic + kTick;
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
        // A dump coming in is read the moment each piece arrives: sent all at once, it would
        // overflow the system's room for input well within one pass period.
        // Input already in queues the system no longer shows as input (an input read to the
        // pass's limit, or moved into one read earlier in the pass): the next pass comes at once.
        if (moved.inputLeft)
            continue;
        if (m_pump.readsSysexAsItArrives() && m_waiter->seesInput())
            m_waiter->waitForInput(kPassPeriod);
        else if (m_pump.waitsOnTheClock() || !m_waiter->seesInput())
            m_waiter->waitForWake(now - lastTraffic < kQuietAfter ? kPassPeriod : kQuietPassPeriod);
        else
            m_waiter->waitForInput(InputWaiter::kNoTimeout);
    }
}

} // namespace zonvira
