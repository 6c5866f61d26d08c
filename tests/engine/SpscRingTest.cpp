#include "engine/SpscRing.h"

#include <QTest>

#include <cstdint>
#include <thread>

using namespace zonvira;

namespace {

// An item large enough that a torn or early read shows as a mismatch between its halves.
struct Item
{
    std::uint64_t sequence;
    std::uint64_t check;
};

} // namespace

class SpscRingTest : public QObject
{
    Q_OBJECT

private slots:
    void fullAndEmpty()
    {
        SpscRing<int> ring(3); // rounded up to 4
        QCOMPARE(ring.capacity(), 4u);
        int item = 0;
        QVERIFY(!ring.pop(item));
        for (int i = 0; i < 4; ++i)
            QVERIFY(ring.push(i));
        QVERIFY(!ring.push(99)); // full: refused, nothing overwritten
        for (int i = 0; i < 4; ++i) {
            QVERIFY(ring.pop(item));
            QCOMPARE(item, i);
        }
        QVERIFY(!ring.pop(item));
        // Round and round past the end of the storage.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(ring.push(i));
            QVERIFY(ring.pop(item));
            QCOMPARE(item, i);
        }
    }

    // One thread pushes, another pops, with nothing else between them: every item arrives
    // once, whole and in order. Under ThreadSanitizer this is where a missing
    // acquire/release between the two sides shows.
    void twoThreads()
    {
        constexpr std::uint64_t kItems = 200000;
        SpscRing<Item> ring(64);
        std::thread producer([&ring] {
            for (std::uint64_t n = 0; n < kItems;) {
                if (ring.push({ n, ~n }))
                    ++n;
                else
                    std::this_thread::yield();
            }
        });
        std::uint64_t expected = 0;
        bool whole = true;
        Item item{};
        while (expected < kItems) {
            if (!ring.pop(item)) {
                std::this_thread::yield();
                continue;
            }
            whole = whole && item.sequence == expected && item.check == ~expected;
            ++expected;
        }
        producer.join();
        QVERIFY(whole);
        QVERIFY(!ring.pop(item));
    }
};

QTEST_GUILESS_MAIN(SpscRingTest)
#include "SpscRingTest.moc"
