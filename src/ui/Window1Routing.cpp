// Starting and stopping a run, what the run session hands out shown in the status log, and the
// log itself.
#include "Window1.h"

#include "DeviceList.h"
#include "StatusLogView.h"
#include "ViewSettings.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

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

void Window1::PushButtonPanic_Action()
{
    if (isRunning)
        m_session.panic(); // the session says what it sent
}

void Window1::ComboBoxClockFrom_Change(int index)
{
    prefsClockFrom = ComboBoxClockFrom()->itemData(index).toString();
    choiceChangedByHand();
}

void Window1::HandleRunningChange()
{
    // Start disables itself before calling here and Stop enables it, so Start's state tells
    // which way the run is going.
    const bool runEnds = PushButtonStart()->isEnabled();
    isRunning = !runEnds;
    // During a run the lists hold their ticks but can still be scrolled and read.
    static_cast<DeviceList *>(ListboxInputDevices())->setReadOnly(isRunning);
    static_cast<DeviceList *>(ListboxOutputDevices())->setReadOnly(isRunning);
    ListboxStatus()->setEnabled(isRunning);
    PushButtonSend()->setEnabled(isRunning);
    PushButtonPanic()->setEnabled(isRunning);
    FilePanic()->setEnabled(isRunning);
    // The clock choice is the run's from its start, as the ticks are.
    ComboBoxClockFrom()->setEnabled(runEnds);
    ComboBoxSwitchFrom()->setEnabled(runEnds);

    if (isRunning)
        openStreams();
    else
        closeStreams();
}

void Window1::openStreams()
{
    const DeviceInventory devices{ midiDeviceNames, MidiDeviceHasInput, MidiDeviceHasOutput,
                                   midiDevicePortMidiIds };
    m_session.start(devices, shownSettings());
}

RoutingSettings Window1::shownSettings() const
{
    return { prefsMidiInputDevicesRoute, prefsMidiInputDevicesChannelNum,
             prefsMidiOutputDeviceName,  prefsClockFrom,
             prefsMidiInputDevicesShape, prefsSwitchFrom };
}

void Window1::closeStreams()
{
    // The session stops forwarding, ends an unfinished SysEx, releases the notes still sounding
    // and closes the streams; what the run forwarded until then still reaches the log.
    m_session.stop();
}

void Window1::showEventRows(const std::vector<LogRow> &rows, const QStringList &labels)
{
    m_statusLog.appendEvents(rows, labels);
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
    showHiddenLines();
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
    m_hiddenLinesToShow = false;
    // Nothing is said while nothing is hidden.
    const std::uint64_t hidden = m_statusLogShown.hidesClock() ? m_statusLogShown.hiddenCount() : 0;
    m_labelHiddenLines->setText(hidden > 0 ? hiddenClockLinesText(hidden) : QString());
}

} // namespace zonvira
