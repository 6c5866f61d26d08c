#pragma once

#include "portmidi_sim/PortMidiSim.h"

#include "engine/DeviceInventory.h"
#include "engine/MidiThread.h"
#include "engine/PumpStepper.h"
#include "ui/Window1.h"

#include <QByteArray>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <optional>

// Simulated MIDI devices and the main window opened over them (its run session starts PortMidi,
// and ends it with the window). The window keeps its preferences in a configuration folder of its
// own, unless the test set one up. A run moves only when the test steps it, unless the window is
// opened on the MIDI thread as the program runs.
class WindowRig
{
public:
    enum Config { OwnConfig, TestsConfig };
    enum Drive { ByTest, OnMidiThread };

    explicit WindowRig(Config config = OwnConfig)
    {
        pmsim::reset();
        if (config == OwnConfig) {
            m_config.emplace();
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        }
    }
    ~WindowRig() { close(); }
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    static int input(const char *name) { return pmsim::addDevice(name, true, false); }
    static int output(const char *name) { return pmsim::addDevice(name, false, true); }

    zonvira::Window1 &open(Drive drive = ByTest)
    {
        m_window = std::make_unique<zonvira::Window1>(
            drive == OnMidiThread ? zonvira::MidiThread::driver() : m_stepper.driver());
        return *m_window;
    }
    zonvira::Window1 &window() { return *m_window; }
    // One pass of the run's pump, then what it did handed to the window, as one tick of the
    // program's cadence shows it.
    void step()
    {
        m_stepper.pass();
        m_window->session().deliver();
    }
    void close() { m_window.reset(); }

private:
    std::optional<QTemporaryDir> m_config;
    PumpStepper m_stepper;
    std::unique_ptr<zonvira::Window1> m_window;
};

// The row of the nth device called `name` in a device list ("Keys", "Keys #2", ...), -1 when
// there is none.
inline int rowOf(const QTableWidget *list, const QString &name, int nth = 0)
{
    const QString label = zonvira::deviceLabel(name, nth);
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text() == label)
            return row;
    }
    return -1;
}

// Ticks or clears a row's check box as the user does (the list reports the change).
inline void tick(QTableWidget *list, int row, bool ticked = true)
{
    list->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Ticks an output row and input rows as the user does, then presses Start.
inline void startRun(zonvira::Window1 &window, int outputRow, std::initializer_list<int> inputRows)
{
    tick(window.ListboxOutputDevices(), outputRow);
    for (int row : inputRows)
        tick(window.ListboxInputDevices(), row);
    window.PushButtonStart()->click();
}

inline bool isTicked(const QTableWidget *list, int row)
{
    return list->item(row, 0)->checkState() == Qt::Checked;
}

// Types a channel text into a row's channel cell and finishes the edit, as the user does.
inline void typeChannel(zonvira::Window1 &window, int row, const QString &text)
{
    window.ListboxInputDevices()->item(row, 1)->setText(text);
    window.ListboxInputDevices_CellAction(row, 1);
}

inline QStringList logLines(zonvira::Window1 &window)
{
    QStringList lines;
    for (int row = 0; row < window.statusLog()->count(); ++row)
        lines.append(window.statusLog()->line(row));
    return lines;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

inline QByteArray received(int outputDevice)
{
    const auto data = pmsim::received(outputDevice);
    return QByteArray(reinterpret_cast<const char *>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

inline void sendToInput(int inputDevice, std::initializer_list<int> values)
{
    std::vector<std::uint8_t> data;
    for (int value : values)
        data.push_back(static_cast<std::uint8_t>(value));
    pmsim::sendBytes(inputDevice, data);
}
