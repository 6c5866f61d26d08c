// The input ticks a saved choice gives back, by device name.
#include "prefs/SavedInputTicks.h"

#include <QTest>

#include <optional>

using zonvira::SavedInputTicks;

// Makes the type known to Qt's meta-type system, through which the expected column is stored and
// fetched. The macro has to stand at global scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(std::optional<QString>)

class SavedInputTicksTest : public QObject
{
    Q_OBJECT

private slots:
    void channelText_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("expected");

        // Keys stands at index 0 with "3" and at index 2 with no text, so looking it up tells
        // whether the later entry wins.
        const QStringList names{ "Keys", "Pads", "Keys", "Drums" };
        const QStringList channels{ "3", "9", "", "1" };
        QTest::newRow("named once") << names << channels << "Pads" << std::optional<QString>("9");
        // Ticked with no text (keep the channel) is not the same as not ticked.
        QTest::newRow("the last entry's text stays, even none")
            << names << channels << "Keys" << std::optional<QString>(QString());
        QTest::newRow("named by no entry")
            << names << channels << "Synth" << std::optional<QString>();
        QTest::newRow("names are whole texts")
            << names << channels << "keys" << std::optional<QString>();
        // Drums is at index 3 but the channels end after index 0. The name still counts as ticked,
        // so the result holds an empty text instead of being nullopt.
        QTest::newRow("an entry past the channels has no text")
            << names << QStringList{ "3" } << "Drums" << std::optional<QString>(QString());
        QTest::newRow("no entries")
            << QStringList() << QStringList() << "" << std::optional<QString>();
    }
    void channelText()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, channels);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, expected);
        // An optional holding an empty text differs from nullopt, but a null and an empty QString
        // compare equal.
        QCOMPARE(SavedInputTicks(names, channels).channelText(name), expected);

        // Entries added one by one give the same ticks.
        SavedInputTicks added;
        // The names set the count. For a missing channel value(k) gives an empty QString, where
        // operator[] would read out of range.
        for (qsizetype k = 0; k < names.size(); ++k)
            added.add(names[k], channels.value(k));
        QCOMPARE(added.channelText(name), expected);
    }
};

QTEST_APPLESS_MAIN(SavedInputTicksTest)
#include "SavedInputTicksTest.moc"
