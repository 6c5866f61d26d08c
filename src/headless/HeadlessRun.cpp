/*
 * Takes a run from its selection to an exit code. begin() checks the selection and sets the
 * deadline, then lookForDevices() repeats through a timer until the names are all found or time is
 * up. open() starts the session, whose signals then feed the two sinks. Each ending goes through
 * finish(), and once m_exitCode is set, begin(), lookForDevices() and end() return at once.
 */
#include "HeadlessRun.h"

#include "EscapedName.h"
#include "ExitCode.h"

#include "engine/EventLine.h"
#include "engine/StatusLogFilter.h"

#include <algorithm>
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

// m_selection is built from m_commandLine, not from the parameter, which has been moved from by
// then. This relies on m_commandLine being declared before m_selection in the class.
HeadlessRun::HeadlessRun(CommandLine commandLine, const SavedChoice &saved, LineSink out,
                         LineSink err, PumpDriver::Factory driver, QObject *parent)
    : QObject(parent)
    , m_commandLine(std::move(commandLine))
    , m_selection(headlessSelection(m_commandLine, saved.prefs, saved.clockFrom, saved.routes))
    , m_out(std::move(out))
    , m_err(std::move(err))
    , m_session(std::move(driver), RunSession::Watch::DuringRuns)
{
    // Single shot: each look that must be followed by another arms the timer itself, so a look
    // that opens or finishes leaves nothing pending.
    m_lookTimer.setSingleShot(true);
    m_lookTimer.setInterval(kLookIntervalMs);
    connect(&m_lookTimer, &QTimer::timeout, this, &HeadlessRun::lookForDevices);
    connect(&m_session, &RunSession::eventRows, this, &HeadlessRun::printEvents);
    connect(&m_session, &RunSession::statusLine, this, &HeadlessRun::printStatusLine);
}

HeadlessRun::~HeadlessRun() = default;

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
    // The product is formed in 64 bits. With a wait of 0 the deadline has expired at once, so the
    // first look is also the last.
    m_deadline = QDeadlineTimer(qint64(m_commandLine.waitSeconds) * 1000);
    lookForDevices();
}

void HeadlessRun::lookForDevices()
{
    if (m_exitCode || m_session.isRunning())
        return;
    // A look may also be called directly while one is pending; stopping the timer keeps at most
    // one scheduled.
    m_lookTimer.stop();
    const RunSession::DeviceLook look = m_session.lookAtDevices();
    if (look.portMidiResult != 0) {
        m_err(QStringLiteral("PortMidi did not start (error %1)").arg(look.portMidiResult));
        finish(toInt(ExitCode::Failed));
        return;
    }
    // Must come before absentNames(), which compares names as they stand. The resolved names stay
    // in m_selection for later looks.
    resolveEscapedNames(m_selection, look.devices);
    const QStringList absent = absentNames(m_selection, look.devices);
    if (absent.isEmpty()) {
        open(look.devices);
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
        m_session.endPortMidi();
        m_lookTimer.start();
        return;
    }
    m_err(absenceReport(m_selection, look.devices));
    m_session.endPortMidi();
    finish(toInt(ExitCode::Devices));
}

void HeadlessRun::open(const DeviceInventory &devices)
{
    m_settings = routingSettings(m_selection, devices);
    const std::vector<StreamOpen> opens = m_session.start(devices, m_settings);
    if (std::any_of(opens.cbegin(), opens.cend(), [](const StreamOpen &o) { return o.failed(); })) {
        // Nothing half-started: what did open is closed again before PortMidi goes.
        m_session.stop();
        m_session.endPortMidi();
        m_err(openFailedText(opens));
        finish(toInt(ExitCode::Failed));
    }
}

void HeadlessRun::printEvents(const std::vector<LogRow> &rows, const QStringList &labels)
{
    if (m_commandLine.quiet)
        return;
    for (const LogRow &row : rows) {
        // Counted only when not quiet, which is also when end() prints the count.
        if (m_commandLine.hideClock && isClockMessage(row.message)) {
            ++m_hiddenClockLines;
            continue;
        }
        m_out(eventLine(row.streamIndex, inputStreamName(labels, row.streamIndex), row.message));
    }
}

void HeadlessRun::printStatusLine(const QString &line, RunSession::LineKind kind)
{
    switch (kind) {
    case RunSession::LineKind::Failure:
        m_err(line);
        break;
    case RunSession::LineKind::LinesNotShown:
        // Event lines that --quiet leaves out are not missed either.
        if (!m_commandLine.quiet)
            m_out(line);
        break;
    case RunSession::LineKind::Said:
        m_out(line);
        break;
    }
}

void HeadlessRun::panic()
{
    m_session.panic();
}

void HeadlessRun::end()
{
    if (m_exitCode)
        return;
    m_lookTimer.stop();
    if (m_session.isRunning()) {
        m_session.stop(); // what was routed up to the stop is still printed
        // Printed after stop(), so that the count takes in clock lines among the last rows.
        if (m_commandLine.hideClock && !m_commandLine.quiet)
            m_out(u'(' + hiddenClockLinesText(m_hiddenClockLines) + u')');
    }
    m_session.endPortMidi();
    finish(toInt(ExitCode::Ok));
}

void HeadlessRun::finish(int exitCode)
{
    m_lookTimer.stop();
    // Set before the signal, so a slot that calls end() finds the run finished and does not finish
    // it twice.
    m_exitCode = exitCode;
    emit finished(exitCode);
}

} // namespace zonvira
