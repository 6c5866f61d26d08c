#include "MessageBoxCatcher.h"
#include "WindowRig.h"

#include "devices/PrefsFile.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zonvira;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// The choices made in the device lists come back at the next start of the program.
class PrefsRestoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_config.emplace();
        QVERIFY(m_config->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_prefsPath = m_config->filePath(QStringLiteral("ZonviraPrefs"));
        QCOMPARE(prefsFilePath(), m_prefsPath);
    }
    void cleanup() { m_config.reset(); }

    void firstStartHasNothingTicked()
    {
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::output("Synth");
        Window1 &w = rig.open();
        QVERIFY(!isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(!isTicked(w.ListboxOutputDevices(), 0));
        QVERIFY(w.prefsMidiInputDevicesName.isEmpty());
        QVERIFY(messages.texts().isEmpty());
    }

    void ticksAndChannelTextsSurviveARestart()
    {
        WindowRig rig(WindowRig::TestsConfig);
        pmsim::addDuplex("Thru");
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        WindowRig::output("Synth");
        {
            Window1 &w = rig.open();
            tick(w.ListboxInputDevices(), rowOf(w.ListboxInputDevices(), "Pads"));
            tick(w.ListboxInputDevices(), rowOf(w.ListboxInputDevices(), "Thru"));
            typeChannel(w, rowOf(w.ListboxInputDevices(), "Pads"), QStringLiteral("3"));
            tick(w.ListboxOutputDevices(), rowOf(w.ListboxOutputDevices(), "Synth"));
            QVERIFY(w.close());
            rig.close();
        }
        QCOMPARE(loadPrefsFile(m_prefsPath),
                 StoredPrefs({ "Synth", { "Thru", "Pads" }, { "", "3" } }));

        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QVERIFY(isTicked(inputs, rowOf(inputs, "Thru")));
        QVERIFY(!isTicked(inputs, rowOf(inputs, "Keys")));
        QVERIFY(isTicked(inputs, rowOf(inputs, "Pads")));
        QCOMPARE(inputs->item(rowOf(inputs, "Pads"), 1)->text(), QStringLiteral("3"));
        QVERIFY(isTicked(w.ListboxOutputDevices(), rowOf(w.ListboxOutputDevices(), "Synth")));
        QVERIFY(!isTicked(w.ListboxOutputDevices(), rowOf(w.ListboxOutputDevices(), "Thru")));
        // Start captures what the lists show.
        w.PushButtonStart()->click();
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ -1, 3 }));
    }

    // Restore applies every entry of a name, to every device of that name, without the
    // selection rules; names of absent devices stay until the lists are first acted on.
    void restoreRules()
    {
        writeFile(m_prefsPath,
                  encodePrefs({ "Both",
                                { "Keys", "Gone", "Keys", "Both", "Odd" },
                                { "3", "9", "5", "", "a b" } }));
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::input("Keys");
        pmsim::addDevice("Both", true, true);
        WindowRig::input("Odd");
        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        for (int nth : { 0, 1 }) {
            const int row = rowOf(inputs, "Keys", nth);
            QVERIFY(isTicked(inputs, row));
            QCOMPARE(inputs->item(row, 1)->text(), QStringLiteral("5"));
        }
        QVERIFY(isTicked(inputs, rowOf(inputs, "Both")));
        QVERIFY(isTicked(w.ListboxOutputDevices(), 0));
        QCOMPARE(inputs->item(rowOf(inputs, "Odd"), 1)->text(), QStringLiteral("a b"));
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Gone", "Keys", "Both", "Odd" }));

        tick(inputs, rowOf(inputs, "Odd"), false); // the first rebuild drops the absent name
        QVERIFY(!w.prefsMidiInputDevicesName.contains(u"Gone"));
    }

    void untouchedSettingsAreSavedBackByteForByte()
    {
        const QByteArray original
            = encodePrefs({ "Gone Synth", { "Gone Keys", "Keys" }, { "2", "" } });
        writeFile(m_prefsPath, original);
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        Window1 &w = rig.open();
        QVERIFY(isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(w.close());
        QCOMPARE(fileBytes(m_prefsPath), original);
    }

    void saveThatCannotCreateTheFileSaysSo()
    {
        // The configuration "folder" is a regular file: nothing can be created below it.
        const QString blocker = m_config->filePath(QStringLiteral("not-a-folder"));
        writeFile(blocker, "x");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        Window1 &w = rig.open();
        w.show();
        QVERIFY(w.close());
        QTRY_COMPARE(messages.texts(),
                     QStringList({ "The Zonvira preferences file could not be created, it may "
                                   "be a permissions problem." }));
        QCOMPARE(fileBytes(blocker), QByteArray("x"));
    }

    void damagedFileLoadsWhatIsWhole()
    {
        QByteArray bytes = encodePrefs({ "Synth", { "Keys", "Pads" }, { "1", "2" } });
        bytes.chop(2); // the second entry is cut short
        writeFile(m_prefsPath, bytes);
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        Window1 &w = rig.open();
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys" }));
        QVERIFY(isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(!isTicked(w.ListboxInputDevices(), 1));
        QVERIFY(messages.texts().isEmpty());
    }

private:
    std::optional<QTemporaryDir> m_config;
    QString m_prefsPath;
};

QTEST_MAIN(PrefsRestoreTest)
#include "PrefsRestoreTest.moc"
