#include "portmidi_sim/PortMidiSim.h"

#include "engine/PumpStepper.h"
#include "engine/RoutingEngine.h"
#include "portmidi/PortMidiSession.h"

#include <QTest>

#include <optional>
#include <vector>

using namespace zonvira;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One route of a case: the device it names, its channel and its shape.
struct RouteCase
{
    QString device = QStringLiteral("Keys");
    std::int32_t channel = -1;
    RouteShape shape;
};

RouteShape shape(int low, int high, int transpose = 0, int velocity = 100, KindSet dropped = 0)
{
    return { low, high, transpose, velocity, dropped };
}

// A keyboard and a synth, simulated, and a run of the given routes driven by the test's passes.
class ShapingRig
{
public:
    ShapingRig()
    {
        pmsim::reset();
        keys = pmsim::addDevice("Keys", true, false);
        synth = pmsim::addDevice("Synth", false, true);
        session.emplace();
    }
    ~ShapingRig()
    {
        engine.reset();
        session.reset();
    }

    void start(const std::vector<RouteCase> &routes)
    {
        RoutingSettings settings;
        for (const RouteCase &route : routes) {
            settings.inputNames.append(route.device);
            settings.inputChannelNums.append(route.channel);
            settings.inputShapes.append(route.shape);
        }
        settings.outputName = QStringLiteral("Synth");
        engine->start(readDeviceInventory(), settings);
    }
    // Plays bytes into the keyboard and lets the run route them.
    void play(const Bytes &bytes)
    {
        QVERIFY(pmsim::sendBytes(keys, bytes));
        stepper.pass();
    }
    Bytes received() const { return pmsim::received(synth); }
    // The route each log row names, in order.
    std::vector<int> rowRoutes()
    {
        std::vector<int> routes;
        engine->takeLogRows([&](const LogRow &row) { routes.push_back(row.streamIndex); });
        return routes;
    }

    int keys = 0;
    int synth = 0;
    std::optional<PortMidiSession> session;
    PumpStepper stepper;
    std::optional<RoutingEngine> engine{ std::in_place, stepper.driver() };
};

constexpr KindSet kNoClockNoProgram = kindBit(MessageKind::Clock) | kindBit(MessageKind::Program);

} // namespace

class RouteShapingTest : public QObject
{
    Q_OBJECT

private slots:
    // What one route or several make of what a keyboard plays.
    void messagesThroughShapes_data()
    {
        QTest::addColumn<std::vector<RouteCase>>("routes");
        QTest::addColumn<Bytes>("played");
        QTest::addColumn<Bytes>("sent");
        QTest::addColumn<std::vector<int>>("rows");

        const RouteShape up = shape(48, 71, 12, 50);
        QTest::newRow("range, transpose and velocity")
            << std::vector<RouteCase>{ { "Keys", -1, up } }
            << Bytes{ 0x90, 60, 100, 0x90, 40, 100, 0x90, 60, 0, 0x80, 40, 0 }
            << Bytes{ 0x90, 72, 50, 0x90, 72, 0 } << std::vector<int>{ 0, 0 };
        QTest::newRow("velocity kept within 1..127")
            << std::vector<RouteCase>{ { "Keys", -1, shape(0, 127, 0, 400) },
                                       { "Keys", 1, shape(0, 127, 0, 1) } }
            << Bytes{ 0x90, 60, 100, 0x90, 61, 1 }
            << Bytes{ 0x90, 60, 127, 0x91, 60, 1, 0x90, 61, 4, 0x91, 61, 1 }
            << std::vector<int>{ 0, 1, 0, 1 };
        QTest::newRow("moved past 127: dropped, its release and aftertouch too")
            << std::vector<RouteCase>{ { "Keys", -1, shape(0, 127, 12) } }
            << Bytes{ 0x90, 120, 90, 0xA0, 120, 30, 0x80, 120, 0, 0x90, 100, 90, 0xA0, 100, 30 }
            << Bytes{ 0x90, 112, 90, 0xA0, 112, 30 } << std::vector<int>{ 0, 0 };
        QTest::newRow("dropped kinds: no message, no row")
            << std::vector<RouteCase>{ { "Keys", -1, shape(0, 127, 0, 100, kNoClockNoProgram) } }
            << Bytes{ 0xF8, 0xC0, 5, 0xB0, 7, 100, 0xF8, 0xFA } << Bytes{ 0xB0, 7, 100, 0xFA }
            << std::vector<int>{ 0, 0 };
        QTest::newRow("split: each half on its channel, the pedal to both")
            << std::vector<RouteCase>{ { "Keys", 0, shape(0, 59) }, { "Keys", 1, shape(60, 127) } }
            << Bytes{ 0xB0, 64, 127, 0x90, 40, 90, 0x90, 70, 90, 0xF8 }
            << Bytes{ 0xB0, 64, 127, 0xB1, 64, 127, 0x90, 40, 90, 0x91, 70, 90, 0xF8 }
            << std::vector<int>{ 0, 1, 0, 1, 0 };
        QTest::newRow("split where one half drops cc")
            << std::vector<RouteCase>{ { "Keys", 0,
                                         shape(0, 59, 0, 100,
                                               kindBit(MessageKind::ControlChange)) },
                                       { "Keys", 1, shape(60, 127) } }
            << Bytes{ 0xB0, 64, 127 } << Bytes{ 0xB1, 64, 127 } << std::vector<int>{ 1 };
        QTest::newRow("layer on one channel: one message, not two")
            << std::vector<RouteCase>{ { "Keys", -1, {} }, { "Keys", -1, shape(0, 127, 12) } }
            << Bytes{ 0xB0, 1, 64, 0x90, 60, 90 }
            << Bytes{ 0xB0, 1, 64, 0x90, 60, 90, 0x90, 72, 90 } << std::vector<int>{ 0, 0, 1 };
        QTest::newRow("SysEx goes once, by the first route that takes it")
            << std::vector<RouteCase>{ { "Keys", 0,
                                         shape(0, 127, 0, 100, kindBit(MessageKind::Sysex)) },
                                       { "Keys", 1, {} } }
            << Bytes{ 0xF0, 0x7E, 1, 2, 3, 4, 5, 0xF7, 0x90, 60, 90 }
            << Bytes{ 0xF0, 0x7E, 1, 2, 3, 4, 5, 0xF7, 0x90, 60, 90, 0x91, 60, 90 }
            << std::vector<int>{ 1, 1, 0, 1 };
        QTest::newRow("SysEx every route drops: nothing of it, notes after it pass")
            << std::vector<RouteCase>{ { "Keys", -1,
                                         shape(0, 127, 0, 100, kindBit(MessageKind::Sysex)) } }
            << Bytes{ 0xF0, 0x7E, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7, 0x90, 60, 90 }
            << Bytes{ 0x90, 60, 90 } << std::vector<int>{ 0 };
    }
    void messagesThroughShapes()
    {
        QFETCH(std::vector<RouteCase>, routes);
        QFETCH(Bytes, played);
        QFETCH(Bytes, sent);
        QFETCH(std::vector<int>, rows);
        ShapingRig rig;
        rig.start(routes);
        rig.play(played);
        QCOMPARE(rig.received(), sent);
        QCOMPARE(rig.rowRoutes(), rows);
    }

    // A note's release and aftertouch go where its Note On went, whatever the shape has become
    // while the key was held; the next note takes the new shape.
    void editWhileAKeyIsHeld_data()
    {
        QTest::addColumn<RouteShape>("edited");
        QTest::newRow("transpose changed") << shape(0, 127, -5);
        QTest::newRow("key range leaves the note out") << shape(0, 40);
        QTest::newRow("notes dropped") << shape(0, 127, 0, 100, kindBit(MessageKind::Notes));
    }
    void editWhileAKeyIsHeld()
    {
        QFETCH(RouteShape, edited);
        ShapingRig rig;
        rig.start({ { "Keys", 0, shape(0, 127, 12) } });
        rig.play({ 0x90, 60, 90 });
        QVERIFY(rig.engine->setShape(0, edited));
        rig.play({ 0xA0, 60, 20, 0x80, 60, 0 });
        const Bytes held{ 0x90, 72, 90, 0xA0, 72, 20, 0x80, 72, 0 };
        QCOMPARE(rig.received(), held);
        // Nothing left sounding: the next note takes the new shape, and goes where it went.
        rig.play({ 0x90, 30, 90 });
        QVERIFY(rig.engine->setShape(0, RouteShape{}));
        rig.play({ 0x80, 30, 0 });
        Bytes next = held;
        const int moved = 30 + edited.transpose;
        if (!edited.drops(MessageKind::Notes) && 30 >= edited.lowKey && 30 <= edited.highKey)
            next.insert(next.end(),
                        { 0x90, std::uint8_t(moved), 90, 0x80, std::uint8_t(moved), 0 });
        else // a release of a note the route never started passes as the shape is now
            next.insert(next.end(), { 0x80, 30, 0 });
        QCOMPARE(rig.received(), next);
        // Stop releases nothing more: every note went home.
        rig.engine->stop();
        QCOMPARE(rig.received(), next);
    }

    // Bad shapes are refused and the last good one stays; none are taken outside a run.
    void badShapesAreRefused()
    {
        ShapingRig rig;
        QVERIFY(!rig.engine->setShape(0, shape(0, 127)));
        rig.start({ { "Keys", -1, shape(0, 127, 12) } });
        for (const RouteShape &bad : { shape(80, 20), shape(0, 128), shape(0, 127, 60),
                                       shape(0, 127, 0, 0), shape(0, 127, 0, 401) })
            QVERIFY(!rig.engine->setShape(0, bad));
        QVERIFY(!rig.engine->setShape(1, shape(0, 127)));
        rig.play({ 0x90, 60, 90 });
        QCOMPARE(rig.received(), (Bytes{ 0x90, 72, 90 }));
    }

    // A device routed twice is opened once; its routes are labelled apart, and a second
    // keyboard of the same name by its label is a device of its own.
    void routesAndTheirLabels()
    {
        ShapingRig rig;
        pmsim::addDevice("Keys", true, false);
        rig.start(
            { { "Keys", 0, shape(0, 59) }, { "Keys #2", 2, {} }, { "Keys", 1, shape(60, 127) } });
        QCOMPARE(rig.engine->inputLabels(), (QStringList{ "Keys", "Keys #2" }));
        QCOMPARE(rig.engine->routeLabels(), (QStringList{ "Keys (1)", "Keys #2", "Keys (2)" }));
        QCOMPARE(rig.engine->inputStreamCount(), 2);
        rig.play({ 0x90, 70, 90 });
        QCOMPARE(rig.received(), (Bytes{ 0x91, 70, 90 }));
        QCOMPARE(rig.rowRoutes(), std::vector<int>{ 2 });
    }
};

QTEST_GUILESS_MAIN(RouteShapingTest)
#include "RouteShapingTest.moc"
