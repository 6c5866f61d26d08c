/*
 * Checks both directions of the text used for a route's shape: typed key ranges, transpositions,
 * velocity percentages and dropped kinds are parsed, and names and summaries are written. Refused
 * input shows up as an empty optional. The key range cases are table driven, while the other slots
 * compare literals directly; no slot leaves state for another.
 */
#include "engine/ShapeText.h"

#include <QTest>

using namespace zonvira;

Q_DECLARE_METATYPE(std::optional<int>)

class ShapeTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this table with keyRanges by the _data suffix and runs that slot once per row,
    // so both names must change together.
    void keyRanges_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("low"); // -1: refused
        QTest::addColumn<int>("high");
        QTest::newRow("numbers") << "48-71" << 48 << 71;
        QTest::newRow("en dash, spaces") << " 0 \u2013 59 " << 0 << 59;
        QTest::newRow("one key") << "60-60" << 60 << 60;
        QTest::newRow("note names") << "C4-B4" << 60 << 71;
        QTest::newRow("sharp and flat") << "C#4-Db5" << 61 << 73;
        // The first hyphen is the sign of octave -1 and the second separates the ends, so
        // splitting at the first hyphen would break this row.
        QTest::newRow("lowest octave") << "C-1-G9" << 0 << 127;
        QTest::newRow("lower case") << "a0-c8" << 21 << 108;
        QTest::newRow("mixed") << "C2-100" << 36 << 100;
        QTest::newRow("backwards") << "80-20" << -1 << -1;
        QTest::newRow("past 127") << "100-128" << -1 << -1;
        // With C4 at 60, A9 is 60 + 5 * 12 + 9 = 129, beyond the top key 127.
        QTest::newRow("past G9") << "C4-A9" << -1 << -1;
        QTest::newRow("one number") << "60" << -1 << -1;
        QTest::newRow("negative") << "-5-10" << -1 << -1;
        QTest::newRow("not a note") << "H2-C4" << -1 << -1;
        QTest::newRow("empty") << "" << -1 << -1;
    }
    void keyRanges()
    {
        QFETCH(QString, typed);
        QFETCH(int, low);
        QFETCH(int, high);
        const std::optional<KeyRange> range = parseKeyRange(typed);
        // A mismatch returns from the slot here, so the ends are compared only when acceptance was
        // as expected.
        QCOMPARE(range.has_value(), low >= 0);
        if (range) {
            QCOMPARE(range->low, low);
            QCOMPARE(range->high, high);
        }
    }

    void numbersAndKinds()
    {
        QCOMPARE(parseTranspose("+12"), std::optional<int>(12));
        QCOMPARE(parseTranspose("-48"), std::optional<int>(-48));
        // U+2212, the typographic minus, must parse like the ASCII hyphen because shapeSummary
        // writes it.
        QCOMPARE(parseTranspose("\u22125"), std::optional<int>(-5));
        QCOMPARE(parseTranspose("60"), std::nullopt);
        QCOMPARE(parseTranspose("1.5"), std::nullopt);
        QCOMPARE(parseVelocityPercent("50 %"), std::optional<int>(50));
        QCOMPARE(parseVelocityPercent("400"), std::optional<int>(400));
        QCOMPARE(parseVelocityPercent("0"), std::nullopt);
        QCOMPARE(parseVelocityPercent("401"), std::nullopt);
        QCOMPARE(
            parseDroppedKinds("clock, Program"),
            std::optional<KindSet>(kindBit(MessageKind::Clock) | kindBit(MessageKind::Program)));
        // One unknown name refuses the whole list, not just that entry.
        QCOMPARE(parseDroppedKinds("clock,drums"), std::nullopt);
        QCOMPARE(parseDroppedKinds(""), std::nullopt);
        // What is written reads back as the same set.
        const KindSet every = (1u << kMessageKinds) - 1;
        QCOMPARE(parseDroppedKinds(droppedKindsText(every)), std::optional<KindSet>(every));
        QCOMPARE(noteName(60), QStringLiteral("C4"));
        QCOMPARE(noteName(0), QStringLiteral("C-1"));
        QCOMPARE(parseKey(noteName(127)), std::optional<int>(127));
    }

    void summaries()
    {
        QCOMPARE(shapeSummary(RouteShape{}), QString());
        const RouteShape shaped{
            48, 71, 12, 50, KindSet(kindBit(MessageKind::Clock) | kindBit(MessageKind::Program))
        };
        QCOMPARE(shapeSummary(shaped),
                 QStringLiteral("48\u201371 \u00B7 +12 \u00B7 50 % \u00B7 no program, clock"));
        // Full key range, 100 % and no dropped kinds add nothing to the summary, leaving only the
        // transposition.
        QCOMPARE(shapeSummary(RouteShape{ 0, 127, -5, 100, 0 }), QStringLiteral("\u22125"));
    }
};

QTEST_GUILESS_MAIN(ShapeTextTest)
#include "ShapeTextTest.moc"
