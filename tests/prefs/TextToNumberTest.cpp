/*
 * Pins down how text is read as a 32-bit number and how a channel text builds on that reading.
 * Each slot ending in _data fills a table, and the slot named without that ending runs once per
 * row. The expected values are plain ints, so text without a number shows as 0 and not as a
 * separate error.
 */
#include "prefs/TextToNumber.h"

#include <QTest>

#include <limits>

using zonvira::channelTextNumber;
using zonvira::textToInt32;

class TextToNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void convert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");

        constexpr int max = std::numeric_limits<int>::max();
        constexpr int min = std::numeric_limits<int>::min();
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("one blank") << " " << 0;
        QTest::newRow("digits") << "3" << 3;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("minus") << "-4" << -4;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("leading blanks and tab") << " \t12" << 12;
        QTest::newRow("trailing text ignored") << "15abc" << 15;
        QTest::newRow("no number") << "abc" << 0;
        QTest::newRow("lone sign") << "-" << 0;
        QTest::newRow("fraction dropped") << "3.9" << 3;
        QTest::newRow("negative fraction towards zero") << "-3.9" << -3;
        QTest::newRow("largest") << "2147483647" << max;
        QTest::newRow("smallest") << "-2147483648" << min;
        // This is the largest int plus 1; a wrapping conversion would give the smallest int
        // instead.
        QTest::newRow("one past largest saturates") << "2147483648" << max;
        QTest::newRow("one past smallest saturates") << "-2147483649" << min;
        // 400 digits overflow 64-bit integers too, so widening the sum is not enough to pass this
        // row.
        QTest::newRow("very long saturates") << QString(400, u'9') << max;
        QTest::newRow("very long negative") << u'-' + QString(400, u'9') << min;
        // Longer than the largest int's text, yet only 12: the limit must go by value, not by
        // digit count.
        QTest::newRow("leading zeros") << "0000000000000000000000012" << 12;
        // U+0663 is a decimal digit to QChar::isDigit, so a reader built on that would give 3.
        QTest::newRow("non-ASCII digits are not digits") << QStringLiteral("\u0663") << 0;
    }
    void convert()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(textToInt32(text), expected);
    }

    // Only no text at all keeps the channel: a text that reads as 0 is the first channel.
    void channelText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("no text keeps the channel") << "" << -1;
        QTest::newRow("0 is the first channel") << "0" << 0;
        QTest::newRow("a blank reads as 0") << " " << 0;
        QTest::newRow("letters read as 0") << "abc" << 0;
        // The result equals that for no text, so the number alone cannot tell the two apart.
        QTest::newRow("-1 typed is taken as it is") << "-1" << -1;
        QTest::newRow("beyond 15 is taken as it is") << "300" << 300;
    }
    void channelText()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(channelTextNumber(text), expected);
    }
};

QTEST_APPLESS_MAIN(TextToNumberTest)
#include "TextToNumberTest.moc"
