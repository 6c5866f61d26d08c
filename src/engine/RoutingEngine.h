#pragma once

#include "DeviceInventory.h"
#include "LogRow.h"
#include "PanicReport.h"
#include "PumpDriver.h"
#include "RescanResult.h"
#include "RoutingSettings.h"
#include "RunReport.h"
#include "ShapedRoute.h"
#include "StreamOpen.h"
#include "SwitchResult.h"
#include "portmidi/PortMidiEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zonvira {

class MidiStream;
class PortMidiSession;
class Pump;
class VirtualPorts;

// A run: the streams opened by name, the pump that merges the inputs into the output, the
// driver it runs on, and the hand-offs to and from whoever shows the run (the run session).
//
// start() opens the streams on the calling (controlling) thread, then makes the pump's driver
// (the MIDI thread in the program), and from then until stop() only the driver touches the
// streams. stop() ends the driver, then lets the pump finish (an unfinished SysEx ended, every
// note still sounding released, the streams closed), again on the controlling thread.
//
// Log rows travel from the driver to the controlling thread, and key messages the other way,
// through lock-free single-producer/single-consumer rings: the MIDI thread never waits.
class RoutingEngine
{
public:
    using LogRow = zonvira::LogRow;

    // `virtualPorts`: Zonvira's own ports, opened where the devices list them; it outlives the
    // engine (none: the devices are PortMidi's alone).
    explicit RoutingEngine(PumpDriver::Factory driver, VirtualPorts *virtualPorts = nullptr);
    ~RoutingEngine(); // stops a run still going
    RoutingEngine(const RoutingEngine &) = delete;
    RoutingEngine &operator=(const RoutingEngine &) = delete;

    // Opens the output (every device carrying the output name, the last one winning) and the
    // inputs, in settings order, and answers what became of each, in that order. Each input
    // device the settings name (RoutingSettings) has a place of its own, labelled "Twin",
    // "Twin #2", ... in id order, opened once for all its routes. A name no device carries now
    // (the output's or an input's) is answered absent; such an input keeps its place without a
    // stream, and a rescan opens it there once its device is back. Forwarding starts
    // at once on the driver. With a clock source named (settings.clockFrom), only the clock and
    // transport of the input whose label it is reach the output; a name that labels none of the
    // run's inputs routes every input's.
    std::vector<StreamOpen> start(const DeviceInventory &devices, const RoutingSettings &settings);
    // Ends the run (nothing when none is going).
    void stop();
    // Routes `settings` from now on, the run going on (a setup switched; nothing outside a
    // run). The driver is ended for the switch and goes on after it: a few milliseconds in
    // which the inputs wait in the system, nothing lost. A device the run routed and no longer
    // does has what it sounds released and its stream closed; one it did not route opens; one
    // routed before and now keeps its stream, and a note held on it is released where it went
    // when its key is let go. Another output finishes the one before (every note sounding on
    // it released) and opens. Input positions stay: a device let go keeps its place, empty.
    // Controlling thread only.
    SwitchResult switchTo(const DeviceInventory &devices, const RoutingSettings &settings);
    // Reads the MIDI devices anew: park, restart PortMidi, reopen. PortMidi terminated and
    // initialised again is the only way 217 sees devices that came or went (and drops a message
    // stuck for an output that has gone); every device id changes meaning. During a run the
    // driver is ended first (an unfinished SysEx ended, the notes sounding left sounding), every
    // stream closed, and after the restart the output and each input place reopened on a device
    // of its name, with its channel; one whose device is absent stays in place without a
    // stream. Of several devices with one name, the places whose devices are still there keep
    // them in order when no device of that name came meanwhile; otherwise the places take them
    // in id order, as at the start. What an input that has gone held down is released. Then a
    // new driver goes on. Controlling thread only.
    RescanResult rescan(PortMidiSession &portMidi);
    bool isRunning() const;
    // The run's streams: how many inputs it opened (failed opens included) and whether its
    // output is open.
    int inputStreamCount() const;
    bool outputIsOpen() const;
    // What the run's inputs are called, by position: the label of each of its log rows (the
    // device's name, told apart from others of that name as deviceLabel() does).
    QStringList inputLabels() const;
    // What the run's routes are called, by position: the label of each of its log rows, the
    // input's label, numbered where a device has several routes ("Keys (1)", "Keys (2)").
    QStringList routeLabels() const;
    // Gives route `route` a new shape during the run, on the driver without a lock: what it
    // passes from its next pass, each note sounding released where it went. Answers false
    // outside a run, for no such route, a shape out of range, or edits coming faster than the
    // driver takes them (the last shape stays).
    bool setShape(int route, const RouteShape &shape);
    // The program number (0..127) of the last Program Change on the input that switches setups
    // (RoutingSettings::switchFrom) since the last call; it was not routed. Controlling thread
    // only.
    std::optional<int> takeAskedProgram();
    // The shape of each of the run's routes, by position.
    std::vector<RouteShape> routeShapes() const;
    // The routes the settings' input entry `entry` became at the start of the run, by
    // position: one, or one per device where a name routes every device carrying it; none
    // outside a run or for no such entry.
    QList<int> routesOfEntry(int entry) const;
    // Whether the run names a device of this name, as its output or one of its inputs, present
    // or awaited: a device of that name coming or going concerns the run.
    bool namesDevice(const QString &name) const;

    // A key or Send message for the output, handed over from the controlling thread; it leaves
    // at once unless an input's SysEx holds the output.
    void sendKeyEvent(const PortMidiEvent &event);
    // Silences the output at once, the run going on (OutputSide::panic), on the driver: at its
    // next pass, or 100 ms after the panic before at the earliest, when panics come in a flood.
    // Never waits. Nothing outside a run.
    void panic();
    // Hands what each panic sent since the last call to `sink`, oldest first. Controlling
    // thread only.
    void takePanics(const std::function<void(const PanicReport &)> &sink);
    // The inputs (by position in the run) that sent a clock since the last call, while every
    // input's clock is routed. Controlling thread only.
    std::vector<int> takeClockInputs();

    // Hands the log rows that arrived since the last call to `sink`, oldest first (during a run
    // at most a few thousand a call; the rest wait for the next), and answers how many rows were
    // lost in that time because they were not taken in time (MIDI still flowed for them).
    // Controlling thread only.
    std::uint64_t takeLogRows(const std::function<void(const LogRow &)> &sink);
    // The descriptor that turns readable once something waits to be taken (rows, counts,
    // inputs, panics), told once until stillWaits() re-arms it; -1 where the platform has none
    // (look by the clock). clearWaitingDescriptor() makes it unreadable again. Controlling
    // thread only.
    int waitingDescriptor() const;
    void clearWaitingDescriptor();
    // After the takes: whether something still waits (take again soon). When not, the next
    // thing to come is told through the descriptor. Controlling thread only.
    bool stillWaits();
    // How many routed messages never reached the output since the last call (refused by it, or
    // dropped while it did not take them for too long); they have no event line. During a run it
    // answers 0 for a second after answering a count. Controlling thread only.
    std::uint64_t takeUnsentCount();
    // How many messages a reader of the output had no room for while the output's other
    // readers got them (a port such as Midi Through with a reader that stopped reading); they
    // have their event lines. As takeUnsentCount, at most once a second during a run.
    std::uint64_t takeMissedByAReaderCount();
    // How many bytes of SysEx never reached the output since the last call: the sequencer
    // refused part of a SysEx, which was ended there. As takeUnsentCount.
    std::uint64_t takeUnsentSysexBytes();
    // The inputs (by position in the run) found since the last call to bring back what the
    // output sent, in a loop; each is no longer read for the rest of its run. Controlling thread
    // only.
    std::vector<int> takeLoopingInputs();
    // The inputs (by position in the run) whose queue overflowed since the last call: what
    // arrived on them while it was full was lost. Controlling thread only.
    std::vector<int> takeOverflowedInputs();
    // Where nobody tells of devices coming and going, asked at each look of the clock during a
    // run: whether to read the devices anew (rescan()). Yes while a device of the run has no
    // stream, or when the output refused writes at this look and at the one before: a port
    // that has gone refuses for ever, and only reading the devices anew drops what PortMidi
    // holds for it, which would otherwise reach the synth late once it is back. Controlling
    // thread only.
    bool wantsRescanByTheClock();

private:
    // An input's place in the run: the device name, which of the devices carrying it the place
    // took at the start (0 for the first in id order), and the channel its messages are forced
    // onto.
    struct InputPlace
    {
        QString name;
        int occurrence = 0;
    };
    // A route: the place whose device feeds it, its channel and its shape.
    struct Route
    {
        std::size_t place = 0;
        std::int32_t channelNum = -1;
        RouteShape shape;
        int entry = 0; // the settings' input entry it comes from
    };
    // The run's streams as opened from one device inventory, and what became of each.
    struct Streams
    {
        std::unique_ptr<MidiStream> output;
        std::vector<std::unique_ptr<MidiStream>> inputs;
        bool outputAway = false; // the run names an output no device carries now
    };

    // The places and routes of `settings`, and their labels; the places there are stay, in
    // their positions, with `keepPlaces` (a switch during a run).
    void placeRoutes(const DeviceInventory &devices, const RoutingSettings &settings,
                     bool keepPlaces = false);
    // The input place a clock source label names (a device's or a route's), or -1 for every
    // input's.
    int clockSourceOf(const QString &clockFrom) const;
    // Takes the inputs of one of the report's sets, emptying it.
    static std::vector<int> takeInputs(std::atomic<std::uint64_t> &set);
    // The device id each input place opens from `devices`, or -1 for none. `stillThere` (empty
    // at the start) says which places kept their device through the rescan.
    std::vector<int> placeDevices(const DeviceInventory &devices,
                                  const std::vector<char> &stillThere) const;
    // The output, then each input place in order, opened from `devices`; `opens` gets a line
    // for each, the output's first.
    Streams openStreams(const DeviceInventory &devices, const std::vector<char> &stillThere,
                        std::vector<StreamOpen> &opens) const;
    // The run's output as openOutput opens it, and whether it is away: the run names an output
    // no device carries now, which `opens` then says.
    struct RunOutput
    {
        std::unique_ptr<MidiStream> stream;
        bool away = false;
    };
    RunOutput openRunOutput(const DeviceInventory &devices, std::vector<StreamOpen> &opens) const;
    // The room for input the first input of a run needs (what a dump sent at once or as one
    // event takes); made while no input is open, since making it drops what waits for one.
    static void makeInputRoom();
    // The run's routes as the pump applies them.
    std::vector<ShapedRoute> shapedRoutes() const;
    // The output opened on every device carrying its name, the last winning; none when no
    // device does. `opens` gets a line for each.
    std::unique_ptr<MidiStream> openOutput(const DeviceInventory &devices, const QString &name,
                                           std::vector<StreamOpen> &opens) const;
    // The input on device entry `device` for the place labelled `label`, or a stream holding
    // none when there is no device (-1), it is the output's own port, or it was refused; `opens`
    // says which.
    std::unique_ptr<MidiStream> openInput(const DeviceInventory &devices, int device,
                                          const QString &label, bool isOutputsPort,
                                          std::vector<StreamOpen> &opens) const;
    // Whether each stream is open now; what a rescan compares against.
    void noteWhatIsOpen(const Streams &streams, const std::vector<StreamOpen> &opens);

    PumpDriver::Factory m_makeDriver;
    VirtualPorts *m_virtualPorts;
    // The report outlives the run that wrote it: rows still waiting at Stop are taken afterwards.
    RunReport m_report;
    // Takes one of the report's counts, during a run at most once every kUnsentReportPeriod.
    std::uint64_t takeCount(std::atomic<std::uint64_t> &count,
                            std::chrono::steady_clock::time_point &next);
    std::chrono::steady_clock::time_point m_nextUnsentReport;
    std::chrono::steady_clock::time_point m_nextMissedReport;
    std::chrono::steady_clock::time_point m_nextUnsentSysexReport;
    std::unique_ptr<Pump> m_pump;
    std::unique_ptr<PumpDriver> m_driver;
    QString m_outputName;
    std::vector<InputPlace> m_inputPlaces;
    QStringList m_inputLabels;
    std::vector<Route> m_routes;
    int m_switchFromPlace = -1; // the place of the input that switches setups, or -1
    QStringList m_routeLabels;
    // Whether each stream was open after the last start or rescan.
    bool m_outputOpen = false;
    bool m_outputRefusedAtLastLook = false; // see wantsRescanByTheClock()
    bool m_runMissesDevice = false; // a device of the run has no stream
    std::vector<char> m_inputOpen;
};

} // namespace zonvira
