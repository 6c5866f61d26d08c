/*
 * Routes MIDI from the chosen inputs to the chosen output without a window and ends with one exit
 * code. begin() rejects an unusable choice, then lookForDevices() repeats on a timer until the
 * names are there or the time is up, and open() starts the engine. From then on a timer drives
 * pump(), which turns the engine's log rows and counters into lines, while rescan() follows
 * devices that come and go. The exit code is set in finish(), by which time the engine is stopped
 * and the PortMidi session released.
 */
#include "HeadlessRun.h"

#include "EscapedName.h"
#include "ExitCode.h"

#include "engine/EventLine.h"
#include "engine/StatusLogFilter.h"

#include <utility>

namespace zonvira {

namespace {

QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(u'"' + escapedName(name) + u'"');
    return quoted.join(QStringLiteral(", "));
}

} // namespace

HeadlessRun::HeadlessRun(CommandLine commandLine, const StoredPrefs &saved, LineSink out,
                         LineSink err, bool threaded, QObject *parent)
    : QObject(parent)
    , m_commandLine(std::move(commandLine))
    , m_selection(headlessSelection(m_commandLine, saved))
    , m_out(std::move(out))
    , m_err(std::move(err))
    , m_threaded(threaded)
{
    m_pumpTimer.setInterval(kPumpIntervalMs);
    connect(&m_pumpTimer, &QTimer::timeout, this, &HeadlessRun::pump);
    // Single shot, so each look that still misses a device has to start the next one itself.
    m_lookTimer.setSingleShot(true);
    m_lookTimer.setInterval(kLookIntervalMs);
    connect(&m_lookTimer, &QTimer::timeout, this, &HeadlessRun::lookForDevices);
    m_missingTimer.setInterval(kMissingLookIntervalMs);
    connect(&m_missingTimer, &QTimer::timeout, this, &HeadlessRun::lookByTheClock);
}

HeadlessRun::~HeadlessRun()
{
    // The body resets the session before the members are destroyed, so the streams must be closed
    // here first.
    m_engine.stop();
    m_session.reset();
}

void HeadlessRun::begin()
{
    if (m_exitCode)
        return;
    const SelectionProblem problem = selectionProblem(m_selection);
    if (!problem.message.isEmpty()) {
        m_err(problem.message);
        finish(toInt(problem.exitCode));
        return;
    }
    // Without a wait the deadline has expired at once and the first look is the last. The product
    // is taken in 64 bits because 3,000,000 s is already 3,000,000,000 ms, too much for a 32-bit
    // int.
    m_deadline = QDeadlineTimer(qint64(m_commandLine.waitSeconds) * 1000);
    lookForDevices();
}

void HeadlessRun::lookForDevices()
{
    // A look replaces the session, which must not happen under open streams.
    if (m_exitCode || m_engine.isRunning())
        return;
    m_lookTimer.stop();
    m_session.emplace();
    if (m_session->result() != 0) {
        m_err(QStringLiteral("PortMidi did not start (error %1)").arg(m_session->result()));
        m_session.reset();
        finish(toInt(ExitCode::Failed));
        return;
    }
    const DeviceInventory devices = readDeviceInventory();
    // Repeated at each look, since an escaped name is replaced only once a present device carries
    // the name it stands for.
    resolveEscapedNames(m_selection, devices);
    const QStringList absent = absentNames(m_selection, devices);
    if (absent.isEmpty()) {
        open(devices);
        return;
    }
    if (!m_deadline.hasExpired()) {
        if (!m_toldWaiting) {
            m_err(QStringLiteral("waiting up to %1 s for %2")
                      .arg(m_commandLine.waitSeconds)
                      .arg(quotedList(absent)));
            m_toldWaiting = true;
        }
        // Nothing is open: PortMidi can start afresh and see what has appeared meanwhile.
        m_session.reset();
        m_lookTimer.start();
        return;
    }
    m_err(absenceReport(m_selection, devices));
    m_session.reset();
    finish(toInt(ExitCode::Devices));
}

void HeadlessRun::open(const DeviceInventory &devices)
{
    // Kept for the whole run, because log rows carry only a stream index and printLogRows() finds
    // the input's name here.
    m_settings = routingSettings(m_selection, devices);
    QStringList failed;
    for (const StreamOpen &open : m_engine.start(devices, m_settings, m_threaded)) {
        const QString line = openLine(open);
        m_out(line);
        if (open.failed())
            failed.append(QStringLiteral("  ") + line);
    }
    if (!failed.isEmpty()) {
        // Nothing half-started: what did open is closed again before PortMidi goes.
        m_engine.stop();
        m_session.reset();
        m_err(QStringLiteral("a device could not be opened, so nothing is routed:\n")
              + failed.join(u'\n'));
        finish(toInt(ExitCode::Failed));
        return;
    }
    m_pumpTimer.start();
    // Devices that come and go during the run: told by the watcher, or looked for by the clock.
    m_watcher = DeviceWatcher::make([this] { rescan(); });
    if (!m_watcher)
        m_missingTimer.start();
}

void HeadlessRun::rescan()
{
    if (!m_engine.isRunning())
        return;
    printLogRows(); // what was routed before is said first
    const RescanResult result = m_engine.rescan();
    if (result.initializeResult != 0)
        m_err(restartFailedLine(result.initializeResult));
    for (const QString &line : rescanLines(result, m_settings))
        m_out(line);
}

void HeadlessRun::lookByTheClock()
{
    if (m_engine.wantsRescanByTheClock())
        rescan();
}

void HeadlessRun::pump()
{
    if (!m_engine.isRunning())
        return;
    if (!m_engine.isThreaded())
        m_engine.pass();
    printLogRows();
}

void HeadlessRun::printLogRows()
{
    const bool quiet = m_commandLine.quiet;
    const std::uint64_t lost = m_engine.takeLogRows(
        [this, quiet](const RoutingEngine::LogRow &row) {
            // The rows are taken from the engine even when quiet; they are just not printed, nor
            // counted as hidden clock lines.
            if (quiet)
                return;
            if (m_commandLine.hideClock && isClockMessage(row.message)) {
                ++m_hiddenClockLines;
                return;
            }
            m_out(eventLine(row.streamIndex,
                            inputStreamName(m_settings.inputNames, row.streamIndex), row.message));
        });
    if (lost > 0 && !quiet)
        m_out(lostLinesLine(lost));
    // Said even when quiet: MIDI was lost.
    if (const std::uint64_t unsent = m_engine.takeUnsentCount(); unsent > 0)
        m_out(notSentLine(unsent));
    for (const int k : m_engine.takeLoopingInputs())
        m_out(loopLine(k, inputStreamName(m_settings.inputNames, k)));
    // Said even when quiet, as the messages not sent: MIDI was lost.
    for (const int k : m_engine.takeOverflowedInputs())
        m_out(overflowLine(k, inputStreamName(m_settings.inputNames, k)));
}

void HeadlessRun::end()
{
    if (m_exitCode)
        return;
    m_lookTimer.stop();
    m_missingTimer.stop();
    m_watcher.reset();
    if (m_engine.isRunning()) {
        // The engine stops before the last rows are printed, and printLogRows() is called directly
        // because pump() returns once nothing runs.
        m_pumpTimer.stop();
        m_engine.stop();
        printLogRows(); // what was routed up to the stop is still shown
        if (m_commandLine.hideClock && !m_commandLine.quiet)
            m_out(u'(' + hiddenClockLinesText(m_hiddenClockLines) + u')');
    }
    m_session.reset();
    finish(toInt(ExitCode::Ok));
}

void HeadlessRun::finish(int exitCode)
{
    m_pumpTimer.stop();
    m_lookTimer.stop();
    m_missingTimer.stop();
    m_watcher.reset();
    // Set before the signal, so that a slot calling exitCode() gets the code and one calling end()
    // does nothing.
    m_exitCode = exitCode;
    emit finished(exitCode);
}

} // namespace zonvira
