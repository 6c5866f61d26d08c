// Starting and stopping a run, the pump's hand-over into the status log, and the log itself.
#include "Window1.h"

#include "StatusLogView.h"
#include "ViewSettings.h"

#include "engine/EventLine.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace zonvira {

void Window1::PushButtonStart_Action()
{
    const bool hadFocus = PushButtonStart()->hasFocus();
    PushButtonStart()->setEnabled(false);
    PushButtonStop()->setEnabled(true);
    GetSettings();
    HandleRunningChange();
    // Disabling the focused Start sent the focus on to the next field; Stop is where someone
    // playing from the keyboard wants it.
    if (hadFocus)
        PushButtonStop()->setFocus(Qt::OtherFocusReason);
}

void Window1::PushButtonStop_Action()
{
    const bool hadFocus = PushButtonStop()->hasFocus();
    PushButtonStop()->setEnabled(false);
    PushButtonStart()->setEnabled(true);
    HandleRunningChange();
    if (hadFocus)
        PushButtonStart()->setFocus(Qt::OtherFocusReason);
}

void Window1::HandleRunningChange()
{
    // Start disables itself before calling here and Stop enables it, so Start's state tells
    // which way the run is going.
    const bool runEnds = PushButtonStart()->isEnabled();
    isRunning = !runEnds;
    ListboxInputDevices()->setEnabled(runEnds);
    ListboxOutputDevices()->setEnabled(runEnds);
    ListboxStatus()->setEnabled(isRunning);
    PushButtonSend()->setEnabled(isRunning);

    if (isRunning)
        openStreams();
    else
        closeStreams();
}

void Window1::openStreams()
{
    const DeviceInventory devices{ midiDeviceNames, MidiDeviceHasInput, MidiDeviceHasOutput };
    const RoutingSettings settings{ prefsMidiInputDevicesName, prefsMidiInputDevicesChannelNum,
                                    prefsMidiOutputDeviceName };
    const std::vector<StreamOpen> opens = m_engine.start(devices, settings, m_forwardOnMidiThread);
    for (const StreamOpen &open : opens)
        AddStatusLine(openLine(open));
    if (!m_watcher)
        m_missingTimer->start();
}

void Window1::closeStreams()
{
    // The engine stops forwarding, ends an unfinished SysEx, releases the notes still sounding
    // and closes the streams; what the run forwarded until then still reaches the log.
    m_missingTimer->stop();
    m_engine.stop();
    takeLogRows();
}

void Window1::Timer1_Action()
{
    if (m_engine.isRunning() && !m_engine.isThreaded())
        m_engine.pass();
    takeLogRows();
}

void Window1::takeLogRows()
{
    m_logRowBatch.clear();
    const std::uint64_t lost = m_engine.takeLogRows(
        [this](const RoutingEngine::LogRow &row) { m_logRowBatch.push_back(row); });
    const std::uint64_t unsent = m_engine.takeUnsentCount();
    const std::vector<int> looping = m_engine.takeLoopingInputs();
    const std::vector<int> overflowed = m_engine.takeOverflowedInputs();
    if (m_logRowBatch.empty() && lost == 0 && unsent == 0 && looping.empty() && overflowed.empty())
        return;
    // The names are those the run started with: the lists, disabled during a run, change only
    // with the devices, and the settings not at all.
    m_statusLog.appendEvents(m_logRowBatch, prefsMidiInputDevicesName);
    if (lost > 0)
        m_statusLog.appendText(lostLinesLine(lost));
    if (unsent > 0)
        m_statusLog.appendText(notSentLine(unsent));
    for (const int k : looping)
        m_statusLog.appendText(loopLine(k, inputStreamName(prefsMidiInputDevicesName, k)));
    for (const int k : overflowed)
        m_statusLog.appendText(overflowLine(k, inputStreamName(prefsMidiInputDevicesName, k)));
    scrollStatusToEnd();
}

void Window1::AddStatusLine(const QString &line)
{
    m_statusLog.appendText(line);
    scrollStatusToEnd();
}

void Window1::scrollStatusToEnd()
{
    // The view takes new lines in a few times a second at most, however many arrive, and shows
    // the newest one then.
    ListboxStatus()->showNewestRows();
}

void Window1::PushButtonClear_Action()
{
    m_statusLog.clear();
}

void Window1::CheckBoxHideClock_Action(bool hide)
{
    m_statusLogShown.setHideClock(hide);
    saveHideClock(hide);
    showHiddenLines();
    // The list is made anew; its newest line comes into view as always.
    scrollStatusToEnd();
}

void Window1::showHiddenLines()
{
    m_labelHiddenLines->setText(m_statusLogShown.hidesClock()
                                    ? hiddenClockLinesText(m_statusLogShown.hiddenCount())
                                    : QString());
}

} // namespace zonvira
