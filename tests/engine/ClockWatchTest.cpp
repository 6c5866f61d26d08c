// Which inputs send clock at once, from what each take saw.
#include "engine/ClockWatch.h"

#include <QTest>

#include <vector>

using namespace zonvira;

namespace {

// One take: when it came (ms into the run), and the inputs that sent a clock since the last.
struct Take
{
    // Milliseconds added to the run's fixed start, so the gaps under test are exact and nothing
    // has to sleep.
    int ms;
    std::vector<int> inputs;
};

} // namespace

// QTest's data columns hold a value only if its type is known to the meta-type system.
Q_DECLARE_METATYPE(std::vector<Take>)
Q_DECLARE_METATYPE(std::vector<std::vector<int>>)

class ClockWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void told_data()
    {
        QTest::addColumn<std::vector<Take>>("takes");
        QTest::addColumn<std::vector<std::vector<int>>>("told"); // what each take answered

        QTest::newRow("one input alone is never told")
            << std::vector<Take>{ { 0, { 0 } }, { 25, { 0 } }, { 50, { 0 } } }
            << std::vector<std::vector<int>>{ {}, {}, {} };
        // At 900 the clock of input 1 is 900 ms old, so both count as sending at once. The answer
        // lists them by number, not by arrival, and the same pair at 925 gets an empty answer.
        QTest::newRow("two within a second: told once")
            << std::vector<Take>{ { 0, { 1 } }, { 900, { 0 } }, { 925, { 0, 1 } }, { 950, { 1 } } }
            << std::vector<std::vector<int>>{ {}, { 0, 1 }, {}, {} };
        // The gaps are 1100 and 1200 ms, so no two inputs ever fall within the same second.
        QTest::newRow("one after the other, more than a second apart")
            << std::vector<Take>{ { 0, { 0 } }, { 1100, { 1 } }, { 2300, { 0 } } }
            << std::vector<std::vector<int>>{ {}, {}, {} };
        QTest::newRow("a third joins: told anew with all three, and the two not again")
            << std::vector<Take>{ { 0, { 0, 1 } },
                                  { 100, { 2 } },
                                  { 3000, { 0 } },
                                  { 3025, { 1 } } }
            << std::vector<std::vector<int>>{ { 0, 1 }, { 0, 1, 2 }, {}, {} };
        // The empty take at 25 must not wipe what was seen at 0, or input 1 at 50 would find no
        // partner.
        QTest::newRow("a take with nothing new tells nothing")
            << std::vector<Take>{ { 0, { 0 } }, { 25, {} }, { 50, { 1 } } }
            << std::vector<std::vector<int>>{ {}, {}, { 0, 1 } };
    }
    void told()
    {
        QFETCH(std::vector<Take>, takes);
        QFETCH(std::vector<std::vector<int>>, told);
        ClockWatch watch;
        const ClockWatch::Clock::time_point start{};
        std::vector<std::vector<int>> answered;
        // One watch takes the whole row in order, as each answer depends on the takes before it.
        for (const Take &take : takes)
            answered.push_back(watch.seen(take.inputs, start + std::chrono::milliseconds(take.ms)));
        QCOMPARE(answered, told);
    }

    // A new run tells again what the last one told.
    void resetForgetsWhatWasTold()
    {
        ClockWatch watch;
        const ClockWatch::Clock::time_point start{};
        QCOMPARE(watch.seen({ 0, 1 }, start), std::vector<int>({ 0, 1 }));
        QCOMPARE(watch.seen({ 0, 1 }, start), std::vector<int>());
        watch.reset();
        QCOMPARE(watch.seen({ 0 }, start + std::chrono::seconds(5)), std::vector<int>());
        // Had the reset kept the pair as told, this answer would be empty like the second one
        // above.
        QCOMPARE(watch.seen({ 1 }, start + std::chrono::seconds(5)), std::vector<int>({ 0, 1 }));
    }
};

QTEST_GUILESS_MAIN(ClockWatchTest)
#include "ClockWatchTest.moc"
