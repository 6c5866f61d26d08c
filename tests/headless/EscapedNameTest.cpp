/*
 * Checks the one-line text form of device names in both directions. roundTrip writes a name with
 * escapedName and expects unescapedName to give the name back; typedForms feeds unescapedName
 * hand-written text, well-formed and malformed. Qt Test runs each test slot once per row of the
 * _data slot that shares its name.
 */
#include "headless/EscapedName.h"

#include <QTest>

using namespace zonvira;

class EscapedNameTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name"); // as the device carries it
        QTest::addColumn<QString>("written"); // as --list prints it

        QTest::newRow("plain, blanks kept") << "Midi Through Port-0 "
                                            << "Midi Through Port-0 ";
        QTest::newRow("UTF-8 stays") << "Kl\u00e4nge \u266b"
                                     << "Kl\u00e4nge \u266b";
        QTest::newRow("'=' stays") << "A=B"
                                   << "A=B";
        // The literals double each backslash for C++: the name holds one and the written form two,
        // so a backslash in a name is not read back as the start of an escape.
        QTest::newRow("backslash") << "C:\\Synth"
                                   << "C:\\\\Synth";
        QTest::newRow("newline and tab") << "Two\nLines\tTab"
                                         << "Two\\x0ALines\\x09Tab";
        // DEL (0x7F) lies above the printable ASCII characters, so a check for codes below 0x20
        // alone would miss it.
        QTest::newRow("DEL") << "Del\x7f"
                             << "Del\\x7F";
        // A byte that is not UTF-8 is carried as its stand-in U+DC00 + byte.
        QTest::newRow("byte that is not UTF-8")
            << QStringLiteral("Raw") + QChar(0xDCFF) + QChar(0xDC80) << "Raw\\xFF\\x80";
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        QCOMPARE(escapedName(name), written);
        QVERIFY(!escapedName(name).contains(u'\n'));
        if (written == name)
            QCOMPARE(unescapedName(written), std::nullopt); // nothing to read differently
        else
            QCOMPARE(unescapedName(written), std::optional<QString>(name));
    }

    void typedForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // "<none>" for no name
        // C3 A9 is one character in UTF-8, so neighbouring escapes have to be joined as bytes
        // before decoding; neither byte is valid alone.
        QTest::newRow("bytes of UTF-8 make their character") << "Caf\\xC3\\xA9"
                                                             << "Caf\u00e9";
        QTest::newRow("lower-case digits") << "Two\\x0aLines"
                                           << "Two\nLines";
        QTest::newRow("backslash at the end") << "Synth\\"
                                              << "<none>";
        QTest::newRow("one digit") << "Synth\\x4"
                                   << "<none>";
        // One malformed escape rejects the whole text.
        QTest::newRow("unknown escape") << "Synth\\n"
                                        << "<none>";
        QTest::newRow("no escape") << "Synth"
                                   << "<none>";
    }
    void typedForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        const std::optional<QString> read = unescapedName(text);
        QCOMPARE(read.value_or(QStringLiteral("<none>")), name);
    }
};

QTEST_APPLESS_MAIN(EscapedNameTest)
#include "EscapedNameTest.moc"
