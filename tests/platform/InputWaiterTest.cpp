#include "platform/InputWaiter.h"
#include "platform/portable/ConditionWaiter.h"
#ifdef ZONVIRA_PLATFORM_LINUX
#include "platform/linux/SequencerWaiter.h"

#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

using namespace zonvira;
using namespace std::chrono_literals;

namespace {

using MakeWaiter = std::function<std::unique_ptr<InputWaiter>()>;

// Long enough that a wait ending early cannot be mistaken for one that ran its course.
constexpr auto kLongWait = 10s;

std::chrono::milliseconds timed(const std::function<void()> &wait)
{
    QElapsedTimer timer;
    timer.start();
    wait();
    return std::chrono::milliseconds(timer.elapsed());
}

#ifdef ZONVIRA_PLATFORM_LINUX
// A pipe standing in for the sequencer's descriptor: a byte in it is MIDI waiting.
struct FakeSequencer
{
    FakeSequencer() { QVERIFY(::pipe(fds) == 0); }
    ~FakeSequencer()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    FakeSequencer(const FakeSequencer &) = delete;
    FakeSequencer &operator=(const FakeSequencer &) = delete;
    void arrive() { QCOMPARE(::write(fds[1], "x", 1), ssize_t{ 1 }); }

    int fds[2] = { -1, -1 };
};
#endif

} // namespace

class InputWaiterTest : public QObject
{
    Q_OBJECT

private:
    static void addWaiters()
    {
        QTest::addColumn<MakeWaiter>("make");
        QTest::newRow("the platform's") << MakeWaiter([] { return InputWaiter::make(); });
        QTest::newRow("portable") << MakeWaiter([] { return std::make_unique<ConditionWaiter>(); });
#ifdef ZONVIRA_PLATFORM_LINUX
        QTest::newRow("sequencer, none there") << MakeWaiter([] {
            return std::make_unique<SequencerWaiter>(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC),
                                                     std::vector<int>{});
        });
#endif
    }

private slots:
    void aWakeEndsTheNextWaitOnceAndOnlyOnce_data()
    {
        addWaiters();
    }
    void aWakeEndsTheNextWaitOnceAndOnlyOnce()
    {
        QFETCH(MakeWaiter, make);
        const auto waiter = make();
        waiter->wake();
        waiter->wake(); // two wakes before a wait still end just that one
        QVERIFY(timed([&] { waiter->waitForWake(kLongWait); }) < kLongWait / 2);
        // Spent: the next wait runs its course.
        QVERIFY(timed([&] { waiter->waitForInput(50ms); }) >= 50ms);
        waiter->wake();
        QVERIFY(timed([&] { waiter->waitForInput(kLongWait); }) < kLongWait / 2);
    }

    void aWakeFromAnotherThreadEndsAWaitUnderWay_data()
    {
        addWaiters();
    }
    void aWakeFromAnotherThreadEndsAWaitUnderWay()
    {
        QFETCH(MakeWaiter, make);
        const auto waiter = make();
        std::thread waker([&] {
            std::this_thread::sleep_for(20ms);
            waiter->wake();
        });
        const auto slept = timed([&] { waiter->waitForWake(kLongWait); });
        waker.join();
        QVERIFY(slept < kLongWait / 2);
    }

    void withoutSequencerNothingButTheClockAndWakesEndAWait()
    {
        QVERIFY(!ConditionWaiter().seesInput());
#ifdef ZONVIRA_PLATFORM_LINUX
        SequencerWaiter none(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), {});
        QVERIFY(!none.seesInput());
#else
        QSKIP("the portable waiter is the platform's");
#endif
    }

#ifdef ZONVIRA_PLATFORM_LINUX
    void midiArrivingEndsAWaitForInputButNotAWaitForWake()
    {
        FakeSequencer sequencer;
        SequencerWaiter waiter(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), { sequencer.fds[0] });
        QVERIFY(waiter.seesInput());
        sequencer.arrive();
        // While messages wait for the output the thread looks by the clock: input must not
        // cut that sleep short, or it would spin.
        QVERIFY(timed([&] { waiter.waitForWake(50ms); }) >= 50ms);
        QVERIFY(timed([&] { waiter.waitForInput(kLongWait); }) < kLongWait / 2);
    }
#endif
};

QTEST_GUILESS_MAIN(InputWaiterTest)
#include "InputWaiterTest.moc"
