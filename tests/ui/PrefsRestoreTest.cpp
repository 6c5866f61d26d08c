/*
 * Drives the main window through start, change, close and restart against a throwaway
 * configuration folder, and checks which device choices, channels and route shapes come back. A
 * test either seeds the preferences file through writeFile() or fills it by ticking rows in a
 * first window, then looks at the bytes on disk, the rows of a window opened afterwards, or the
 * texts a MessageBoxCatcher answered. init() must set XDG_CONFIG_HOME before a rig opens a window,
 * because the preferences path follows from it. Rigs and catchers are locals of the tests, so they
 * are gone before cleanup() removes the folder.
 */
#include "MessageBoxCatcher.h"
#include "RouteRows.h"
#include "WindowRig.h"

#include "engine/ShapeText.h"
#include "prefs/HonouredPermissions.h"
#include "prefs/PrefsFile.h"
#include "prefs/SavedRoutes.h"
#include "ui/RouteCellDelegate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace zonvira;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike; the callers compare with contents that are not empty, and a missing file then fails the
// test.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. The checks return from this helper only: after a failure the
// calling test is marked failed but still runs on. The file is closed on return, so the bytes are
// there for whoever opens it next.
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
    // Qt Test runs this before each test function and skips that function if a check here fails.
    // The last check matters most: it proves that the program's own path lies in the temporary
    // folder, so no test reads or overwrites the real preferences of whoever runs it.
    void init()
    {
        m_config.emplace();
        QVERIFY(m_config->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_prefsPath = m_config->filePath(QStringLiteral("ZonviraPrefs"));
        QCOMPARE(prefsFilePath(), m_prefsPath);
    }
    // Runs after failed tests too. The folder goes with all that was put in it, while
    // XDG_CONFIG_HOME keeps naming it until the next init().
    void cleanup() { m_config.reset(); }

    void firstStartHasNothingTicked()
    {
        // Declared ahead of the rig and so destroyed after it: a box that opened while the rig
        // shuts down would still find the catcher alive.
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::output("Synth");
        Window1 &w = rig.open();
        QVERIFY(!isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(!isTicked(w.ListboxOutputDevices(), 0));
        QVERIFY(w.prefsMidiInputDevicesName.isEmpty());
        // A missing preferences file is the normal first start and no error, so nothing may be
        // said about it.
        QVERIFY(messages.texts().isEmpty());
    }

    void ticksAndChannelTextsSurviveARestart()
    {
        WindowRig rig(WindowRig::TestsConfig);
        // A duplex device stands in both lists. It is ticked as an input only, and the output side
        // is checked after the restart to have stayed unticked.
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
        // Pads was ticked first, yet Thru comes first in the file: entries follow the rows, not
        // the order of ticking. The channel texts run parallel to the names, with an empty one for
        // Thru.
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
        // An empty channel text is captured as -1, and "3" as 3.
        QCOMPARE(w.prefsMidiInputDevicesChannelNum, QList<std::int32_t>({ -1, 3 }));
    }

    // Restore applies every entry of a name, to every device of that name, without the
    // selection rules; a ticked name without a device gets a greyed row of its own, ticked, and
    // stays in the settings.
    void restoreRules()
    {
        // Names and channel texts pair up by position: Keys 3, Gone 9, Keys 5, Both empty, Odd "a
        // b". Applied in turn to both Keys devices, the later entry wins, so each of them ends
        // with 5 and the 3 is seen nowhere.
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
        // Restoring leaves the loaded list as it was, with its repeated name and the device that
        // is not there.
        QCOMPARE(w.prefsMidiInputDevicesName,
                 QStringList({ "Keys", "Gone", "Keys", "Both", "Odd" }));

        const int gone = rowOf(inputs, "Gone (not connected)");
        QCOMPARE(gone, inputs->rowCount() - 1);
        QVERIFY(isTicked(inputs, gone));
        QCOMPARE(inputs->item(gone, 1)->text(), QStringLiteral("9"));

        tick(inputs, rowOf(inputs, "Odd"), false); // the settings made anew from the rows
        // Rebuilt from rows, the list takes their order: Gone moves to the end, where its row is,
        // and goes in under its bare name without the "(not connected)" of the label. Both Keys
        // entries now carry the 5 that their rows show.
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys", "Keys", "Both", "Gone" }));
        QCOMPARE(w.prefsMidiInputDevicesChannel, QStringList({ "5", "5", "", "9" }));
    }

    void untouchedSettingsAreSavedBackByteForByte()
    {
        // The missing device is put first on purpose. Its row comes after those of the connected
        // devices, so settings rebuilt from the rows would swap the two entries and the bytes
        // would differ.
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
        // Overrides the folder set by init(), for this test only, as the next init() sets it
        // again. It has to happen before the rig opens the window.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        Window1 &w = rig.open();
        w.show();
        QVERIFY(w.close());
        // Comparing the whole list, not just looking for the text, also rules out a second box
        // beside it. QTRY_COMPARE keeps the event loop running, which the catcher's timer needs to
        // answer the box.
        QTRY_COMPARE(messages.texts(),
                     QStringList({ "The Zonvira preferences file could not be created, it may "
                                   "be a permissions problem." }));
        QCOMPARE(fileBytes(blocker), QByteArray("x"));
    }

    // A file there that cannot be read (mode 0200): the user hears of it at open, and at close it
    // is left as it is, whatever was ticked meanwhile.
    void unreadableFileIsToldOfAndKept()
    {
        const QByteArray before = encodePrefs({ "Synth", { "Keys" }, { "1" } });
        writeFile(m_prefsPath, before);
        // Mode 0200 lets the owner write but not read. A save could therefore go through, and only
        // the program's own decision keeps the old contents.
        QVERIFY(::chmod(QFile::encodeName(m_prefsPath).constData(), 0200) == 0);
        {
            const HonouredPermissions honoured;
            MessageBoxCatcher messages;
            WindowRig rig(WindowRig::TestsConfig);
            WindowRig::input("Keys");
            WindowRig::output("Synth");
            Window1 &w = rig.open();
            QTRY_COMPARE(messages.texts().size(), 1);
            QVERIFY2(messages.texts().constFirst().startsWith(
                         "The Zonvira preferences file could not be read"),
                     qPrintable(messages.texts().constFirst()));
            QVERIFY(!isTicked(w.ListboxInputDevices(), 0));
            // Changes the settings, so that closing has something it would otherwise save.
            tick(w.ListboxOutputDevices(), 0);
            w.show();
            QVERIFY(w.close());
            QTRY_COMPARE(messages.texts().size(), 2);
            // Both messages begin with the same words, so the check needs the longer beginning, up
            // to "so it was left", to tell this one from the message at open.
            QVERIFY2(messages.texts().constLast().startsWith(
                         "The Zonvira preferences file could not be read, so it was left"),
                     qPrintable(messages.texts().constLast()));
        }
        // Readable again, or fileBytes() would return nothing to compare.
        QVERIFY(::chmod(QFile::encodeName(m_prefsPath).constData(), 0600) == 0);
        QCOMPARE(fileBytes(m_prefsPath), before);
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
        // The entry before the cut is kept and the one it runs through is dropped whole, name
        // included. Unlike a file that cannot be read, this one raises no message.
        QCOMPARE(w.prefsMidiInputDevicesName, QStringList({ "Keys" }));
        QVERIFY(isTicked(w.ListboxInputDevices(), 0));
        QVERIFY(!isTicked(w.ListboxInputDevices(), 1));
        QVERIFY(messages.texts().isEmpty());
    }

    // Configuration files kept in a dotfiles folder and linked into place: the window reads
    // through the link, and saving replaces the file at its end and keeps the link.
    void linkedPrefsFileRoundTrips()
    {
        const QString dotfiles = m_config->filePath(QStringLiteral("dotfiles"));
        QVERIFY(QDir().mkpath(dotfiles));
        const QString target = dotfiles + QStringLiteral("/ZonviraPrefs");
        writeFile(target, encodePrefs({ "Synth", { "Keys" }, { "2" } }));
        // The link's text is relative and counts from the folder the link is in, not from the
        // working directory. symLinkTarget() gives the absolute path, which is why it can be
        // compared with target further down.
        QVERIFY(QFile::link(QStringLiteral("dotfiles/ZonviraPrefs"), m_prefsPath));

        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::input("Pads");
        WindowRig::output("Synth");
        {
            Window1 &w = rig.open();
            QTableWidget *inputs = w.ListboxInputDevices();
            QVERIFY(isTicked(inputs, rowOf(inputs, "Keys")));
            QCOMPARE(inputs->item(rowOf(inputs, "Keys"), 1)->text(), QStringLiteral("2"));
            QVERIFY(!isTicked(inputs, rowOf(inputs, "Pads")));
            QVERIFY(isTicked(w.ListboxOutputDevices(), 0));
            tick(inputs, rowOf(inputs, "Pads"));
            w.show();
            QVERIFY(w.close());
            rig.close();
        }
        QVERIFY(messages.texts().isEmpty());
        QVERIFY(QFileInfo(m_prefsPath).isSymLink());
        QCOMPARE(QFileInfo(m_prefsPath).symLinkTarget(), target);
        QCOMPARE(fileBytes(target), encodePrefs({ "Synth", { "Keys", "Pads" }, { "2", "" } }));
        const auto everything
            = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        // Hidden and system entries are listed as well, so a temporary file left behind by the
        // save would show up here and in the two listings below.
        QCOMPARE(QDir(dotfiles).entryList(everything), QStringList({ "ZonviraPrefs" }));
        // Sorting by name is case-sensitive, which puts the capital Z before "dotfiles".
        QCOMPARE(QDir(m_config->path()).entryList(everything, QDir::Name),
                 QStringList({ "Zonvira", "ZonviraPrefs", "dotfiles" }));
        QCOMPARE(QDir(m_config->filePath(QStringLiteral("Zonvira"))).entryList(everything),
                 QStringList({ "Routes.json" }));

        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QVERIFY(isTicked(inputs, rowOf(inputs, "Keys")));
        QVERIFY(isTicked(inputs, rowOf(inputs, "Pads")));
        QVERIFY(isTicked(w.ListboxOutputDevices(), 0));
    }

    // A split and shapes made in the window come back after a restart: the rows, their ticks,
    // channels and shapes, and the run routes them as before. The preferences file keeps its
    // format; the routes file beside it names each entry's device.
    void splitAndShapesSurviveARestart()
    {
        WindowRig rig(WindowRig::TestsConfig);
        const int synth = WindowRig::output("Synth");
        const int keys = WindowRig::input("Keys");
        WindowRig::input("Drums");
        WindowRig::input("Pads");
        // The two shapes meet between keys 59 and 60 without overlapping, so each note from Keys
        // belongs to exactly one of its rows.
        RouteShape left;
        left.highKey = 59;
        RouteShape right;
        right.lowKey = 60;
        right.transpose = -12;
        right.dropped = kindBit(MessageKind::Clock);
        RouteShape pads;
        pads.velocityPercent = 50;
        {
            Window1 &w = rig.open();
            QTableWidget *inputs = w.ListboxInputDevices();
            // Gives the Keys device a second row. Rows sharing a device are numbered in their
            // labels, and the rows below move down by one, so Pads is row 3 from here on.
            w.ListboxInputDevices_AddRoute(0);
            QCOMPARE(rowTexts(inputs), QStringList({ "Keys (1)", "Keys (2)", "Drums", "Pads" }));
            w.ListboxInputDevices_ShapeChange(0, left);
            w.ListboxInputDevices_ShapeChange(1, right);
            w.ListboxInputDevices_ShapeChange(3, pads);
            for (int row : { 0, 1, 3 })
                tick(inputs, row);
            typeChannel(w, 1, QStringLiteral("1"));
            tick(w.ListboxOutputDevices(), 0);
            w.show();
            QVERIFY(w.close());
            rig.close();
        }
        // The preferences file holds the bare name twice and cannot tell the two rows apart. Drums
        // is not ticked and has no entry in either file.
        QCOMPARE(loadPrefsFile(m_prefsPath).inputNames, QStringList({ "Keys", "Keys", "Pads" }));
        const SavedRoutesRead saved = loadSavedRoutes(savedRoutesFilePath());
        QVERIFY(saved.problem.isEmpty());
        QCOMPARE(
            saved.routes,
            QList<SavedRoute>(
                { { "Keys", "Keys", left }, { "Keys", "Keys", right }, { "Pads", "Pads", pads } }));

        Window1 &w = rig.open();
        QTableWidget *inputs = w.ListboxInputDevices();
        QCOMPARE(rowTexts(inputs), QStringList({ "Keys (1)", "Keys (2)", "Drums", "Pads" }));
        const QList<bool> ticks{ true, true, false, true };
        for (int row = 0; row < 4; ++row)
            QCOMPARE(isTicked(inputs, row), ticks[row]);
        QCOMPARE(inputs->item(1, 1)->text(), QStringLiteral("1"));
        QCOMPARE(inputs->item(0, 0)->data(RouteCellDelegate::kShapeTextRole).toString(),
                 shapeSummary(left));
        QCOMPARE(inputs->item(1, 0)->data(RouteCellDelegate::kShapeTextRole).toString(),
                 shapeSummary(right));
        QCOMPARE(inputs->item(2, 0)->data(RouteCellDelegate::kShapeTextRole).toString(), QString());
        QCOMPARE(inputs->item(3, 0)->data(RouteCellDelegate::kShapeTextRole).toString(),
                 shapeSummary(pads));
        w.PushButtonStart()->click();
        sendToInput(keys, { 0x90, 40, 100, 0x90, 72, 100 });
        rig.step();
        // Note 40 passes only the left row, which has no channel text, and arrives unchanged. Note
        // 72 passes only the right row: 72 - 12 = 60, and channel text "1" turns status 0x90 into
        // 0x91. Had the last Keys entry won for both rows, as it does with names alone, the first
        // note would have come out as 0x91 too.
        QCOMPARE(received(synth), bytes({ 0x90, 40, 100, 0x91, 60, 100 }));
    }

    // A routes file that cannot be read is said once in the Status list, the rows come as the
    // preferences file alone gives them, and the file is left as it is at close, until a route
    // is changed.
    void brokenRoutesFileIsSaidAndKept()
    {
        writeFile(m_prefsPath, encodePrefs({ "Synth", { "Keys" }, { "2" } }));
        const QString routesPath = savedRoutesFilePath();
        // The routes file lies in a subfolder that does not exist yet in the fresh configuration
        // folder.
        QVERIFY(QDir().mkpath(QFileInfo(routesPath).absolutePath()));
        const QByteArray broken("{ \"routes\": [ { \"input\": \"Keys\", ");
        writeFile(routesPath, broken);
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        WindowRig::output("Synth");
        {
            Window1 &w = rig.open();
            QCOMPARE(logLines(w).size(), 1);
            QVERIFY2(logLines(w).constFirst().contains(routesPath), qPrintable(logLines(w)[0]));
            QTableWidget *inputs = w.ListboxInputDevices();
            QVERIFY(isTicked(inputs, 0));
            QCOMPARE(inputs->item(0, 1)->text(), QStringLiteral("2"));
            tick(w.ListboxOutputDevices(), 0, false);
            tick(w.ListboxOutputDevices(), 0); // not a route: the file stays
            w.show();
            QVERIFY(w.close());
            rig.close();
        }
        QCOMPARE(fileBytes(routesPath), broken);
        {
            Window1 &w = rig.open();
            // The file is still broken at this second start, so it is reported again, once.
            QCOMPARE(logLines(w).size(), 1);
            RouteShape shape;
            shape.transpose = 5;
            w.ListboxInputDevices_ShapeChange(0, shape);
            w.show();
            QVERIFY(w.close());
            rig.close();
        }
        const SavedRoutesRead read = loadSavedRoutes(routesPath);
        QVERIFY(read.problem.isEmpty());
        // value(0) gives a default route if the list is empty, so the comparison fails instead of
        // the program stopping on a bad index.
        QCOMPARE(read.routes.value(0).shape.transpose, 5);
    }

    // At start the first ticked input is in view, however far down its list.
    void firstTickedInputIsInView()
    {
        // Two ticked rows near the end, so that scrolling to the last one, or simply to the
        // bottom, is not what the test asks for: the row of In 17 must be wholly visible.
        writeFile(m_prefsPath, encodePrefs({ "Synth", { "In 17", "In 19" }, { "", "" } }));
        WindowRig rig(WindowRig::TestsConfig);
        for (int k = 0; k < 20; ++k)
            WindowRig::input(qPrintable(QStringLiteral("In %1").arg(k)));
        Window1 &w = rig.open();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *inputs = w.ListboxInputDevices();
        const int row = rowOf(inputs, "In 17");
        QVERIFY(isTicked(inputs, row));
        QTRY_VERIFY(
            inputs->viewport()->rect().contains(inputs->visualItemRect(inputs->item(row, 0))));
        // Without this a view tall enough for all twenty rows would pass with no scrolling at all.
        QVERIFY(inputs->verticalScrollBar()->value() > 0);
    }

    // A FIFO at the preferences path: start-up does not wait on it and restores nothing, and
    // quitting leaves it as it is and says the file could not be created.
    void fifoAtThePrefsPath()
    {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(m_prefsPath).constData(), 0600), 0);
        MessageBoxCatcher messages;
        WindowRig rig(WindowRig::TestsConfig);
        WindowRig::input("Keys");
        Window1 &w = rig.open(); // would wait here for a writer (CTest's timeout ends it)
        QVERIFY(!isTicked(w.ListboxInputDevices(), 0));
        tick(w.ListboxInputDevices(), 0);
        w.show();
        QVERIFY(w.close());
        // The list holds this one text, so start-up said nothing about the FIFO.
        QTRY_COMPARE(messages.texts(),
                     QStringList({ "The Zonvira preferences file could not be created, it may "
                                   "be a permissions problem." }));
        struct stat info
        {
        };
        // lstat() looks at the entry without opening it; reading it through fileBytes() would wait
        // for a writer.
        QCOMPARE(::lstat(QFile::encodeName(m_prefsPath).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
#else
        QSKIP("FIFOs are made the Unix way here");
#endif
    }

private:
    // Optional so that every test gets a new folder: emplace() in init() makes it and reset() in
    // cleanup() removes it.
    std::optional<QTemporaryDir> m_config;
    QString m_prefsPath;
};

// Supplies the main() with the QApplication that widgets need. The include after it brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs there.
QTEST_MAIN(PrefsRestoreTest)
#include "PrefsRestoreTest.moc"
