// Device names (and the texts stored with them) read from bytes and written back without losing
// or merging a byte.

#include "text/LosslessUtf8.h"

#include <QtTest>

namespace {

// The stand-in for a byte that is not UTF-8, built here independently of the code under test.
QString escaped(std::initializer_list<int> bytes)
{
    // Byte 0x80 becomes U+DC80 and 0xFF becomes U+DCFF. These are low surrogates, which in
    // well-formed UTF-16 never stand without a high one before them, so an escape cannot be
    // mistaken for a decoded character.
    QString text;
    for (int byte : bytes)
        text.append(QChar(static_cast<char16_t>(0xDC00 + byte)));
    return text;
}

} // namespace

class LosslessUtf8Test : public QObject
{
    Q_OBJECT

private slots:
    void bothWays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        // clang-format off
        QTest::newRow("empty") << QByteArray() << QString();
        // The length 7 must be given on both sides: the NUL at index 4 would otherwise end the
        // literal after "Keys".
        QTest::newRow("ASCII with NUL and controls")
            << QByteArray("Keys\0\t\x7F", 7) << QString::fromLatin1("Keys\0\t\x7F", 7);
        // U+1F3B9 takes two UTF-16 units, D83C and DFB9. The low one follows a high one, so it is
        // half of a character and no escape.
        QTest::newRow("2, 3 and 4 bytes")
            << QByteArray("\xC3\xBC \xE2\x82\xAC \xF0\x9F\x8E\xB9")
            << QString::fromUtf16(u"\u00FC \u20AC ") + QChar(0xD83C) + QChar(0xDFB9);
        // In order: the smallest two-byte character U+0080, the neighbours of the surrogate range
        // U+D7FF and U+E000, and the last code point U+10FFFF.
        QTest::newRow("edges of the valid ranges")
            << QByteArray("\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF")
            << QString::fromUtf16(u"\u0080\uD7FF\uE000") + QChar(0xDBFF) + QChar(0xDFFF);
        QTest::newRow("U+FFFD itself is text")
            << QByteArray("\xEF\xBF\xBD") << QString::fromUtf16(u"\uFFFD");
        // The literal is split because B is a hex digit and would be read as part of the \x80
        // escape.
        QTest::newRow("lone continuation byte")
            << QByteArray("A\x80" "B") << "A" + escaped({ 0x80 }) + "B";
        QTest::newRow("sequence cut short at the end")
            << QByteArray("Keys\xC3") << "Keys" + escaped({ 0xC3 });
        // Each byte of the broken sequence gets its own escape, and the X that ended it is kept as
        // text.
        QTest::newRow("sequence cut short by ASCII")
            << QByteArray("\xE2\x82X") << escaped({ 0xE2, 0x82 }) + "X";
        // Read leniently, C0 80 would become U+0000 and be written back as the single byte 00, so
        // the round trip would fail.
        QTest::newRow("overlong forms")
            << QByteArray("\xC0\x80\xC1\xBF\xE0\x80\x80\xF0\x80\x80\x80")
            << escaped({ 0xC0, 0x80, 0xC1, 0xBF, 0xE0, 0x80, 0x80, 0xF0, 0x80, 0x80, 0x80 });
        // ED A0 80 would spell U+D800. Accepting such forms would also let ED B2 80 decode to
        // U+DC80, the very escape for the lone byte 80.
        QTest::newRow("encoded surrogate")
            << QByteArray("\xED\xA0\x80") << escaped({ 0xED, 0xA0, 0x80 });
        QTest::newRow("past U+10FFFF")
            << QByteArray("\xF4\x90\x80\x80\xF5\xFF") << escaped({ 0xF4, 0x90, 0x80, 0x80, 0xF5, 0xFF });
        QTest::newRow("Latin-1 name")
            << QByteArray("Gr\xF6\xDF" "e") << "Gr" + escaped({ 0xF6, 0xDF }) + "e";
        QTest::newRow("valid right after invalid")
            << QByteArray("\xFF\xC3\xBC\xC3") << escaped({ 0xFF }) + QString::fromUtf16(u"\u00FC") + escaped({ 0xC3 });
        // The first C3 lacks a continuation byte, so it alone is escaped; the second C3 starts a
        // valid pair with BC. Skipping two bytes after the error would lose the ü.
        QTest::newRow("escapes that would spell a character")
            << QByteArray("\xC3\xC3\xBC") << escaped({ 0xC3 }) + QString::fromUtf16(u"\u00FC");
        // clang-format on
    }
    void bothWays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Each direction is compared with its own expected value, so two errors that cancel out in
        // a round trip still show.
        QCOMPARE(zonvira::textFromBytes(bytes), text);
        QCOMPARE(zonvira::bytesFromText(text), bytes);
    }

    // What Qt's own decoding merges into one text stays apart.
    void namesDifferingOnlyInInvalidBytesStayApart()
    {
        const QList<QByteArray> names = { "Keys\xC3",     "Keys\xC4",     "Keys\xEF\xBF\xBD",
                                          "Keys\xC3\xC3", "Keys\xE2\x82", "Keys\xFF",
                                          "Keys?",        "Keys" };
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString text = zonvira::textFromBytes(names[i]);
            QCOMPARE(zonvira::bytesFromText(text), names[i]);
            // Comparing only with earlier names covers each pair once.
            for (qsizetype j = 0; j < i; ++j) {
                QVERIFY2(text != zonvira::textFromBytes(names[j]),
                         (names[i].toHex(' ') + " and " + names[j].toHex(' ')).constData());
            }
        }
        // The very pair that QString::fromUtf8 cannot tell apart.
        QCOMPARE(QString::fromUtf8("Keys\xC3"), QString::fromUtf8("Keys\xC4"));
    }

    void shortenedAtWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("expected");

        const QString piano = QString(QChar(0xD83C)) + QChar(0xDFB9); // 4 bytes
        QTest::newRow("fits exactly") << QStringLiteral("abc") << 3 << QByteArray("abc");
        // The a takes 1 byte and U+20AC takes 3, so 4 bytes do not fit in 3 and the cut falls back
        // to the a.
        QTest::newRow("3-byte character left out whole")
            << QString::fromUtf16(u"a\u20AC") << 3 << QByteArray("a");
        // 2 + 4 bytes exceed 5. Both halves must go together, since a high surrogate left alone
        // would be written as a replacement character.
        QTest::newRow("surrogate pair left out whole") << "ab" + piano << 5 << QByteArray("ab");
        QTest::newRow("surrogate pair fits") << "a" + piano << 5 << QByteArray("a\xF0\x9F\x8E\xB9");
        // Each escape is written as the one byte it stands for, so a limit of 2 keeps two of the
        // three.
        QTest::newRow("escaped bytes count one each")
            << escaped({ 0x80, 0x81, 0x82 }) << 2 << QByteArray("\x80\x81");
        QTest::newRow("nothing fits") << QString::fromUtf16(u"\u00FC") << 1 << QByteArray();
        // A limit of 0 gives no bytes; it does not mean unlimited.
        QTest::newRow("zero") << QStringLiteral("a") << 0 << QByteArray();
    }
    void shortenedAtWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(zonvira::bytesFromText(text, maxBytes), expected);
    }

    // Lone surrogates that stand for no byte (no name read from bytes holds one).
    void otherLoneSurrogatesBecomeReplacementCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("high") << "a" + QString(QChar(0xD800)) << QByteArray("a\xEF\xBF\xBD");
        // The b is no low surrogate, so it must not be swallowed as the second half of a pair.
        QTest::newRow("high at the end of a pair's place") << QString(QChar(0xDBFF)) + "b"
                                                           << QByteArray("\xEF\xBF\xBD"
                                                                         "b");
        // U+DC7F would stand for byte 7F, which is ASCII and so never needs an escape.
        QTest::newRow("low below the escapes")
            << QString(QChar(0xDC7F)) << QByteArray("\xEF\xBF\xBD");
        // U+DD00 lies 0x100 above U+DC00, one more than a byte can hold.
        QTest::newRow("low above the escapes")
            << QString(QChar(0xDD00)) << QByteArray("\xEF\xBF\xBD");
    }
    void otherLoneSurrogatesBecomeReplacementCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        // Checked in this direction only: the bytes EF BF BD read back as U+FFFD, not as the
        // surrogate they came from.
        QCOMPARE(zonvira::bytesFromText(text), expected);
    }
};

QTEST_APPLESS_MAIN(LosslessUtf8Test)
#include "LosslessUtf8Test.moc"
