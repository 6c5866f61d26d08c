// The run session on its own, over the simulated PortMidi: what it hands out, in which order and
// of which kind, so that both faces show the same run.
#include "session/RunSession.h"

#include "engine/PumpStepper.h"
#include "portmidi/SimTestSupport.h"

#include <QElapsedTimer>
#include <QTest>

#include <vector>

using namespace zonvira;

namespace {

// Everything a session hands out, in the order it came, as one face would show it.
struct Said
{
    enum Kind { Row, Line, LinesNotShown, Failure, Devices };
    Kind kind;
    QString text; // a row's label and message word, a line's text, the device names
};

// Keys and Pads into Synth, with "Spare" before them so that its going shifts every id; a
// session stepped by the test, and everything it hands out recorded.
class SessionRig
{
public:
    explicit SessionRig(RunSession::Watch watch = RunSession::Watch::DuringRuns)
    {
        pmsim::reset();
        spare = pmsim::addDevice("Spare", true, false);
        keys = pmsim::addDevice("Keys", true, false);
        pads = pmsim::addDevice("Pads", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        session.emplace(stepper.driver(), watch);
        QObject::connect(&*session, &RunSession::eventRows,
                         [this](const std::vector<LogRow> &rows, const QStringList &labels) {
                             for (const LogRow &row : rows)
                                 said.push_back(
                                     { Said::Row,
                                       labels.value(row.streamIndex)
                                           + QStringLiteral(" %1").arg(row.message, 0, 16) });
                         });
        QObject::connect(&*session, &RunSession::statusLine,
                         [this](const QString &line, RunSession::LineKind kind) {
                             const Said::Kind as = kind == RunSession::LineKind::Failure
                                 ? Said::Failure
                                 : kind == RunSession::LineKind::LinesNotShown ? Said::LinesNotShown
                                                                               : Said::Line;
                             said.push_back({ as, line });
                         });
        QObject::connect(&*session, &RunSession::devicesChanged,
                         [this](const DeviceInventory &devices) {
                             said.push_back({ Said::Devices, devices.names.join(u',') });
                         });
    }
    ~SessionRig() { session.reset(); }
    SessionRig(const SessionRig &) = delete;
    SessionRig &operator=(const SessionRig &) = delete;

    void start(QList<std::int32_t> channels = { -1, 4 }, const QString &clockFrom = {})
    {
        const RunSession::DeviceLook look = session->lookAtDevices();
        QCOMPARE(look.portMidiResult, 0);
        session->start(look.devices, { { "Keys", "Pads" }, channels, "Synth", clockFrom });
    }
    // What was handed out since the last call.
    std::vector<Said> take() { return std::exchange(said, {}); }

    int spare = 0;
    int keys = 0;
    int pads = 0;
    int synth = 0;
    PumpStepper stepper;
    std::optional<RunSession> session;
    std::vector<Said> said;
};

QString texts(const std::vector<Said> &said)
{
    QStringList out;
    for (const Said &s : said)
        out.append(QString::number(s.kind) + u' ' + s.text);
    return out.join(u'|');
}

} // namespace

class RunSessionTest : public QObject
{
    Q_OBJECT

private slots:
    // At rest nothing is scheduled. A row that arrives is told once and taken in at once; rows
    // that keep coming are taken every 25 ms at most (100 ms after a take of a flood), all of
    // them, in order; once they stop, the cadence sleeps again, and the next row is told again.
    void rowsAreTakenWhenToldAndNoMoreOftenThanTheTakePeriod()
    {
        SessionRig rig;
        if (rig.session->takesByTheClock())
            QSKIP("the platform cannot tell that rows wait: the session looks by the clock");
        QTimer *cadence = rig.session->takeTimer();
        QVERIFY(!cadence->isActive());
        rig.start();
        rig.take();
        QVERIFY(!cadence->isActive());

        QVERIFY(pmsim::sendShort(rig.keys, 0x403090));
        rig.stepper.pass();
        QTRY_VERIFY(!rig.said.empty());
        QCOMPARE(texts(rig.take()), QStringLiteral("0 Keys 403090"));
        QTRY_VERIFY(!cadence->isActive());

        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<qint64, std::size_t>> takes; // when, how many rows
        QStringList sent, taken;
        QObject::connect(&*rig.session, &RunSession::eventRows, cadence,
                         [&](const std::vector<LogRow> &rows, const QStringList &) {
                             takes.emplace_back(clock.nsecsElapsed(), rows.size());
                             for (const LogRow &row : rows)
                                 taken.append(QString::number(row.message, 16));
                         });
        const auto send = [&](int k) {
            const std::uint32_t message = 0x400090u | (std::uint32_t(k % 128) << 8);
            QVERIFY(pmsim::sendShort(rig.keys, message));
            sent.append(QString::number(message, 16));
        };
        // A few rows at a time, then a flood of rows a pass, then a few again.
        for (int k = 0; k < 60; ++k) {
            const bool flood = k >= 20 && k < 40;
            for (int n = 0; n < (flood ? 30 : 1); ++n)
                send(k);
            rig.stepper.pass();
            QTest::qWait(flood ? 10 : 3);
        }
        QTRY_COMPARE(taken, sent);
        bool flooded = false;
        for (std::size_t k = 1; k < takes.size(); ++k) {
            const bool afterFlood = takes[k - 1].second >= RunSession::kFloodRows;
            flooded |= afterFlood;
            const qint64 shortest = afterFlood ? 99'000'000 : 24'000'000;
            QVERIFY2(takes[k].first - takes[k - 1].first >= shortest,
                     qPrintable(QStringLiteral("taken %1 us after a take of %2 rows")
                                    .arg((takes[k].first - takes[k - 1].first) / 1000)
                                    .arg(takes[k - 1].second)));
        }
        QVERIFY(flooded);
        QTRY_VERIFY(!cadence->isActive());

        // Told again after the quiet, and after a Stop that took the last rows itself.
        rig.take();
        QVERIFY(pmsim::sendShort(rig.pads, 0x643C90));
        rig.stepper.pass();
        rig.session->stop();
        QVERIFY(!rig.take().empty());
        QTRY_VERIFY(!cadence->isActive());
        rig.start();
        rig.take();
        QVERIFY(pmsim::sendShort(rig.keys, 0x403190));
        rig.stepper.pass();
        QTRY_VERIFY(!rig.said.empty());
        QCOMPARE(texts(rig.take()), QStringLiteral("0 Keys 403190"));
    }

    // The open lines at the start, then the rows labelled with the run's names as they arrived,
    // and the releases at Stop reach the output before PortMidi goes with the session.
    void runHandsOutOpensThenLabelledRows()
    {
        SessionRig rig;
        rig.start();
        QCOMPARE(texts(rig.take()),
                 QStringLiteral("1 Opened output Synth with error 0|1 Opened input Keys with error "
                                "0|1 Opened input Pads with error 0"));
        QVERIFY(pmsim::sendShort(rig.pads, 0x643C90));
        QVERIFY(pmsim::sendShort(rig.keys, 0x403090));
        rig.stepper.pass();
        QVERIFY(rig.take().empty()); // nothing until the cadence hands it out
        rig.session->deliver();
        QCOMPARE(texts(rig.take()), QStringLiteral("0 Keys 403090|0 Pads 643c90"));
        rig.session->stop();
        QCOMPARE(simtest::toBytes(pmsim::received(rig.synth)).toHex(' '),
                 QByteArray("90 30 40 94 3c 64 90 30 00 94 3c 00"));
        rig.session.reset();
        QCOMPARE(pmsim::openStreamCount(), 0);
        QVERIFY(!pmsim::initialised() && !pmsim::terminatedWithOpenStreams());
    }

    // A rescan during a run: what was routed before it is handed out first, then what came and
    // went, then the devices; stopped, only the devices.
    void rescanSaysWhatWasRoutedFirst()
    {
        SessionRig rig;
        rig.start();
        rig.take();
        QVERIFY(pmsim::sendShort(rig.keys, 0x403090));
        rig.stepper.pass();
        pmsim::vanish(rig.pads);
        rig.session->rescan();
        QCOMPARE(texts(rig.take()),
                 QStringLiteral("0 Keys 403090|1 Input Pads disconnected: 0 notes and 0 pedals it "
                                "held released|4 Spare,Keys,Synth"));
        rig.session->stop();
        rig.take();
        pmsim::reappear(rig.pads);
        rig.session->rescan();
        QCOMPARE(texts(rig.take()), QStringLiteral("4 Spare,Keys,Pads,Synth"));
    }

    // Ports that came or went during a run: only a name the run routes, or a watcher that lost
    // track, reads the devices anew; any other port leaves every stream as it is (PortMidi not
    // restarted, so the new port has no id yet), and the lists get the devices once it stops.
    void portsChangedDuringARun_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<bool>("rescans");
        QTest::newRow("another program's port")
            << QStringList{ "Phone", "Browser" } << false << false;
        QTest::newRow("a port with the name of an input")
            << QStringList{ "Phone", "Pads" } << false << true;
        QTest::newRow("a port with the name of the output")
            << QStringList{ "Synth" } << false << true;
        QTest::newRow("the watcher lost track") << QStringList() << true << true;
    }
    void portsChangedDuringARun()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, unknown);
        QFETCH(bool, rescans);
        SessionRig rig(RunSession::Watch::Always);
        rig.start();
        rig.take();
        const int phone = pmsim::addDevice("Phone", true, true);
        rig.session->portsChanged({ names, unknown });
        QCOMPARE(pmsim::deviceId(phone) != pmNoDevice, rescans);
        const std::vector<Said> said = rig.take();
        QCOMPARE(!said.empty(), rescans);
        QVERIFY(pmsim::sendShort(rig.keys, 0x403090));
        rig.stepper.pass();
        rig.session->stop();
        const QString devices = QStringLiteral("Spare,Keys,Pads,Synth,Phone");
        QCOMPARE(texts(rig.take()),
                 rescans ? QStringLiteral("0 Keys 403090")
                         : QStringLiteral("0 Keys 403090|4 ") + devices);
        if (rescans)
            QCOMPARE(said.back().text, devices);
    }

    // Lines that a quiet face leaves out with the event lines come as their own kind; the rest
    // are said.
    void linesNotShownAreTheirOwnKind()
    {
        SessionRig rig;
        rig.start();
        rig.take();
        // More rows than the ring between the MIDI thread and the session holds.
        for (int n = 0; n < 70000; ++n) {
            QVERIFY(pmsim::sendShort(rig.keys, 0x403090 + (std::uint32_t(n % 64) << 8)));
            if (n % 100 == 99)
                rig.stepper.pass();
        }
        rig.stepper.pass();
        std::vector<Said> said;
        for (int n = 0; n < 100 && (said.empty() || said.back().kind == Said::Row); ++n) {
            rig.session->deliver();
            const std::vector<Said> more = rig.take();
            said.insert(said.end(), more.begin(), more.end());
        }
        QVERIFY(!said.empty());
        QCOMPARE(said.back().kind, Said::LinesNotShown);
        QVERIFY2(said.back().text.endsWith(QLatin1String("lines not shown: the log fell behind)")),
                 qPrintable(said.back().text));
    }

    // A panic is said once it has gone, in the session's words, and the run goes on.
    void panicIsSaidOnceSent()
    {
        SessionRig rig;
        rig.start();
        rig.take();
        QVERIFY(pmsim::sendShort(rig.keys, 0x403090));
        rig.stepper.pass();
        rig.session->panic();
        rig.session->deliver();
        QCOMPARE(texts(rig.take()), QStringLiteral("0 Keys 403090")); // asked, not yet gone
        rig.stepper.pass();
        rig.session->deliver();
        QCOMPARE(texts(rig.take()),
                 QStringLiteral("1 Panic: 1 note released; all notes and sound off on 16 "
                                "channels"));
        QVERIFY(pmsim::sendShort(rig.keys, 0x403190));
        rig.stepper.pass();
        rig.session->deliver();
        QCOMPARE(texts(rig.take()), QStringLiteral("0 Keys 403190"));
    }

    // Two inputs that send clock: said once in the run while every input's clock is routed,
    // never while one input is the clock source; a new run says it again.
    void twoClockSourcesAreSaidOnce_data()
    {
        QTest::addColumn<QString>("clockFrom");
        QTest::addColumn<bool>("said");
        QTest::newRow("every input's") << QString() << true;
        QTest::newRow("from Pads") << "Pads" << false;
    }
    void twoClockSourcesAreSaidOnce()
    {
        QFETCH(QString, clockFrom);
        QFETCH(bool, said);
        SessionRig rig;
        const QString line = QStringLiteral("1 (clock from Keys and Pads: the output hears both; "
                                            "take it from one with Clock from, or --clock-from)");
        for (int run = 0; run < 2; ++run) {
            rig.start({ -1, -1 }, clockFrom);
            rig.take();
            for (int take = 0; take < 3; ++take) {
                QVERIFY(pmsim::sendShort(rig.keys, 0xF8));
                QVERIFY(pmsim::sendShort(rig.pads, 0xF8));
                rig.stepper.pass();
                rig.session->deliver();
                const QStringList lines = texts(rig.take()).split(u'|');
                QCOMPARE(lines.contains(line), said && take == 0);
            }
            rig.session->stop();
        }
    }

    // PortMidi between runs: ended for a fresh look, not while a run holds streams.
    void portMidiEndsOnlyOutsideARun()
    {
        SessionRig rig;
        rig.start();
        rig.session->endPortMidi();
        QVERIFY(pmsim::initialised());
        rig.session->stop();
        rig.session->endPortMidi();
        QVERIFY(!pmsim::initialised());
        pmsim::addDevice("Late", true, false);
        QCOMPARE(rig.session->lookAtDevices().devices.names.last(), QStringLiteral("Late"));
    }
};

QTEST_GUILESS_MAIN(RunSessionTest)
#include "RunSessionTest.moc"
