/*
 * Checks that setups kept as one JSON file each in a folder survive saving, loading, replacing and
 * removal, and that bad names, clashing program numbers and damaged files are turned away. Every
 * test builds its store over a "setups" path inside its own temporary folder, so no state passes
 * between tests or between table rows. The _data slots fill tables that Qt Test feeds row by row
 * to the slot of the same name. Most checks go through the store's own calls; the damaged files
 * are written around it, straight to disk.
 */
#include "prefs/SetupStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zonvira;

namespace {

// Builds a setup whose two routes share one device and split the keys at 60 (0 to 59, 60 to 127),
// so a comparison also covers route order and shapes that differ from each other. Without a second
// argument the setup has no program number.
Setup setup(const QString &name, std::optional<int> program = std::nullopt)
{
    return { name,
             program,
             QStringLiteral("Synth"),
             QStringLiteral("Keys"),
             { { "Keys", "0", { 0, 59, 0, 100, 0 } },
               { "Keys", "1", { 60, 127, 12, 80, kindBit(MessageKind::Clock) } } } };
}

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// only with bytes that are not empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The enum is a column type in the name table, and Qt Test needs a metatype for such a type. The
// macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(SetupStore::NameProblem)

class SetupStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir folder;
        // Only the temporary folder exists here; "setups" inside it has to come into being through
        // the first save.
        const SetupStore store(folder.filePath("setups"));
        const Setup chorus = setup("Chorus · 2", 2);
        QCOMPARE(store.save(chorus, false), SetupStore::SaveResult::Saved);
        QCOMPARE(store.load("Chorus · 2"), std::optional<Setup>(chorus));
        QCOMPARE(store.withProgram(2), std::optional<Setup>(chorus));
        QCOMPARE(store.withProgram(3), std::nullopt);
        Setup changed = chorus;
        changed.output = "Organ";
        // The same name counts as a replacement, and keeping program 2 is no clash, because the
        // number's holder is the setup being saved.
        QCOMPARE(store.save(changed, false), SetupStore::SaveResult::Replaced);
        QCOMPARE(store.list().setups, QList<Setup>{ changed });
        QVERIFY(store.remove("Chorus · 2"));
        QVERIFY(!store.remove("Chorus · 2"));
        QVERIFY(store.list().setups.isEmpty());
    }

    // A name becomes a file name in the folder and never a path outside it.
    void badNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SetupStore::NameProblem>("problem");
        QTest::newRow("empty") << "" << SetupStore::NameProblem::Empty;
        // This name also begins with a dot, so the row fixes the order of the checks: a slash is
        // reported before a leading dot.
        QTest::newRow("slash") << "../escape" << SetupStore::NameProblem::Slash;
        QTest::newRow("backslash") << "a\\b" << SetupStore::NameProblem::Slash;
        QTest::newRow("leading dot") << ".hidden" << SetupStore::NameProblem::LeadingDot;
        QTest::newRow("dot dot") << ".." << SetupStore::NameProblem::LeadingDot;
        QTest::newRow("newline") << "a\nb" << SetupStore::NameProblem::ControlCharacter;
        QTest::newRow("tab") << "a\tb" << SetupStore::NameProblem::ControlCharacter;
        QTest::newRow("101 bytes") << QString(101, u'x') << SetupStore::NameProblem::TooLong;
        // The limit counts bytes, not letters: 51 letters of two UTF-8 bytes make 102, over the
        // 100 that still pass below.
        QTest::newRow("51 two-byte letters")
            << QString(51, u'é') << SetupStore::NameProblem::TooLong;
        QTest::newRow("100 bytes") << QString(100, u'x') << SetupStore::NameProblem::None;
        QTest::newRow("dot inside") << "v1.2 live" << SetupStore::NameProblem::None;
    }
    void badNames()
    {
        QFETCH(QString, name);
        QFETCH(SetupStore::NameProblem, problem);
        QCOMPARE(SetupStore::nameProblem(name), problem);
        QTemporaryDir folder;
        const SetupStore store(folder.filePath("setups"));
        const SetupStore::SaveResult saved = store.save(setup(name), false);
        // Ties the two calls together: save answers BadName exactly when nameProblem finds
        // something.
        QCOMPARE(saved == SetupStore::SaveResult::BadName,
                 problem != SetupStore::NameProblem::None);
        if (problem != SetupStore::NameProblem::None) {
            QVERIFY(!SetupStore::nameProblemText(problem).isEmpty());
            // Nothing was written: not in the folder, nor beside it ("../escape").
            QVERIFY(QDir(folder.path()).isEmpty());
        }
    }

    // Two setups with one program number: the second is refused unless it replaces the
    // other's number.
    void programNumbersAreOneSetupEach()
    {
        QTemporaryDir folder;
        const SetupStore store(folder.filePath("setups"));
        QCOMPARE(store.save(setup("Verse", 1), false), SetupStore::SaveResult::Saved);
        QString other;
        // With false the clash is only reported: the holder's name comes back through the pointer
        // and nothing is stored. The same save with true below moves the number.
        QCOMPARE(store.save(setup("Chorus", 1), false, &other),
                 SetupStore::SaveResult::ProgramTaken);
        QCOMPARE(other, QStringLiteral("Verse"));
        QCOMPARE(store.load("Chorus"), std::nullopt);
        QCOMPARE(store.save(setup("Chorus", 1), true, &other), SetupStore::SaveResult::Saved);
        QCOMPARE(store.withProgram(1)->name, QStringLiteral("Chorus"));
        QCOMPARE(store.load("Verse")->program, std::nullopt);
        // Verse loses its number and nothing else; its routes must still match a freshly built
        // one.
        QCOMPARE(store.load("Verse")->routes, setup("Verse").routes);
    }

    // A file that cannot be read is named, left as it is, and not used; the others still are.
    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("not JSON") << QByteArray("{ \"routes\": [") << "is not JSON";
        QTest::newRow("no routes") << QByteArray("{}") << "no list of routes";
        QTest::newRow("program 0")
            << QByteArray(R"({ "program": 0, "routes": [] })") << "not 1 to 128";
        // Far beyond what an int holds, so the range has to be judged before the number is
        // narrowed.
        QTest::newRow("program huge")
            << QByteArray(R"({ "program": 1e300, "routes": [] })") << "not 1 to 128";
        QTest::newRow("route without device")
            << QByteArray(R"({ "routes": [ { "channel": "1" } ] })") << "route 1";
        QTest::newRow("bad range")
            << QByteArray(R"({ "routes": [ { "device": "K", "keys": "80-20" } ] })") << "route 1";
    }
    void brokenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QTemporaryDir folder;
        const SetupStore store(folder.filePath("setups"));
        // Besides being the healthy neighbour, this save creates the folder that the broken file
        // is then written into.
        QCOMPARE(store.save(setup("Good"), false), SetupStore::SaveResult::Saved);
        const QString path = folder.filePath("setups/Broken.json");
        {
            // The inner scope closes the file, which flushes its bytes to disk before the store
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QString problem;
        QCOMPARE(store.load("Broken", &problem), std::nullopt);
        QVERIFY2(problem.contains(why) && problem.contains("Broken.json"), qPrintable(problem));
        // One bad file must not spoil the listing: Good is among the setups, Broken among the
        // problems.
        const SetupStore::Listing listing = store.list();
        QCOMPARE(listing.setups.size(), 1);
        QCOMPARE(listing.problems.size(), 1);
        QCOMPARE(contents(path), bytes);
    }
};

QTEST_GUILESS_MAIN(SetupStoreTest)
#include "SetupStoreTest.moc"
