#include "prefs/SavedRoutes.h"
#include "engine/DeviceInventory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zonvira;

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SavedRoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Routes.json");
        const QList<SavedRoute> routes{
            { "Keys", "Keys", { 0, 59, 0, 100, 0 } },
            { "Keys", "Keys", { 60, 127, -12, 80, kindBit(MessageKind::ControlChange) } },
            { "Twin", "Twin #2", {} },
        };
        QVERIFY(saveSavedRoutes(path, routes));
        const SavedRoutesRead read = loadSavedRoutes(path);
        QCOMPARE(read.problem, QString());
        QCOMPARE(read.routes, routes);
        // Readable as written: what a person would look for is there.
        const QByteArray text = contents(path);
        QVERIFY(text.contains("\"keys\": \"60-127\"") && text.contains("\"drop\": \"cc\""));
    }

    // A file that is not there holds nothing and is no problem; one that is broken is named,
    // routes nothing shaped, and stays as it was.
    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("routes");
        QTest::addColumn<QString>("problemPart");
        QTest::newRow("not JSON") << QByteArray("{ \"routes\": [ {") << 0 << "is not JSON";
        QTest::newRow("no list") << QByteArray("{ \"routes\": 3 }") << 0 << "no list of routes";
        QTest::newRow("bad range") << QByteArray(R"({ "routes": [ { "input": "A", "keys": "80-20" },
                                           { "input": "B", "keys": "0-10" } ] })")
                                   << 2 << "in route 1";
        QTest::newRow("transpose too far")
            << QByteArray(R"({ "routes": [ { "input": "A", "transpose": 60 } ] })") << 1
            << "in route 1";
        QTest::newRow("unknown kind")
            << QByteArray(R"({ "routes": [ { "input": "A", "drop": "drums" } ] })") << 1
            << "in route 1";
    }
    void brokenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, routes);
        QFETCH(QString, problemPart);
        QTemporaryDir folder;
        const QString path = folder.filePath("Routes.json");
        QCOMPARE(loadSavedRoutes(path).problem, QString());
        write(path, bytes);
        const SavedRoutesRead read = loadSavedRoutes(path);
        QVERIFY2(read.problem.contains(problemPart) && read.problem.contains(path),
                 qPrintable(read.problem));
        QCOMPARE(read.routes.size(), routes);
        if (routes > 0)
            QVERIFY(read.routes.first().shape.isPlain());
        if (routes > 1)
            QCOMPARE(read.routes[1].shape.highKey, 10);
        QCOMPARE(contents(path), bytes);
    }

    // The preferences file's entries meet the routes by position; an entry without its route
    // is plain, and two of one name are two devices, as they were saved before routes.
    void entriesMeetTheirRoutes()
    {
        const RouteShape low{ 0, 59, 0, 100, 0 };
        const SavedChoiceRoutes split = savedChoiceRoutes(
            { "Keys", "Keys" }, { { "Keys", "Keys", low }, { "Keys", "Keys", {} } });
        QCOMPARE(split.devices, (QStringList{ "Keys", "Keys" }));
        QCOMPARE(split.shapes, (QList<RouteShape>{ low, {} }));
        const SavedChoiceRoutes before = savedChoiceRoutes({ "Twin", "Pads", "Twin" }, {});
        QCOMPARE(before.devices, (QStringList{ "Twin", "Pads", deviceLabel("Twin", 1) }));
        // A routes file of another choice (the preferences file changed elsewhere).
        const SavedChoiceRoutes stale = savedChoiceRoutes({ "Pads" }, { { "Keys", "Keys", low } });
        QCOMPARE(stale.devices, QStringList{ "Pads" });
        QVERIFY(stale.shapes.first().isPlain());
    }
};

QTEST_GUILESS_MAIN(SavedRoutesTest)
#include "SavedRoutesTest.moc"
