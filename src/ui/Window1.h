#pragma once

#include "KeyHandler.h"

#include "engine/DeviceInventory.h"
#include "engine/MidiThread.h"
#include "engine/PumpDriver.h"
#include "engine/RouteShape.h"
#include "engine/StatusLogFilter.h"
#include "engine/StatusLogModel.h"
#include "prefs/PrefsFile.h"
#include "session/RunSession.h"

#include <QAction>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace zonvira {

class MidiPushbutton;
struct Setup;
class StatusLogView;
class TabPage;

// The program's one window. It holds the whole mixer state and carries out what the user asks
// of it through the handlers of its controls; the run itself is its RunSession's, whose rows,
// status lines and device lists it shows.
class Window1 : public QMainWindow, public KeyHandler
{
    Q_OBJECT

public:
    // `driver` drives a run's pump: the MIDI thread in the program.
    explicit Window1(PumpDriver::Factory driver = MidiThread::driver(), QWidget *parent = nullptr);
    ~Window1() override;

    // Controls, by name.
    QTableWidget *ListboxInputDevices() const { return m_listboxInputDevices; }
    QTableWidget *ListboxOutputDevices() const { return m_listboxOutputDevices; }
    QLabel *Label1() const { return m_label1; }
    QLabel *Label2() const { return m_label2; }
    QLabel *LabelChannel() const { return m_labelChannel; }
    // The cadence at which the run's rows reach the Status list.
    QTimer *Timer1() { return m_session.takeTimer(); }
    QTabWidget *TabPanel1() const { return m_tabPanel1; }
    QPushButton *PushButtonClear() const { return m_pushButtonClear; }
    QCheckBox *CheckBoxHideClock() const { return m_checkBoxHideClock; }
    QLabel *LabelHiddenLines() const { return m_labelHiddenLines; }
    StatusLogView *ListboxStatus() const { return m_listboxStatus; }
    QPushButton *PushButtonStart() const { return m_pushButtonStart; }
    QPushButton *PushButtonStop() const { return m_pushButtonStop; }
    QPushButton *PushButtonPanic() const { return m_pushButtonPanic; }
    QLabel *LabelClockFrom() const { return m_labelClockFrom; }
    QComboBox *ComboBoxClockFrom() const { return m_comboBoxClockFrom; }
    QLabel *LabelSwitchFrom() const { return m_labelSwitchFrom; }
    QComboBox *ComboBoxSwitchFrom() const { return m_comboBoxSwitchFrom; }
    // Beside Start: the setup the lists show, if they show one.
    QLabel *LabelSetup() const { return m_labelSetup; }
    QLabel *Label3() const { return m_label3; }
    QLineEdit *TextFieldCh() const { return m_textFieldCh; }
    QLabel *Label4() const { return m_label4; }
    QLineEdit *TextFieldNote() const { return m_textFieldNote; }
    QPushButton *PushButtonSend() const { return m_pushButtonSend; }
    // The menus and their items, looked up by name in the window's menu bar.
    QMenu *FileMenu() const { return menuItem<QMenu>("FileMenu"); }
    QAction *FileAbout() const { return menuItem<QAction>("FileAbout"); }
    QAction *FileRescan() const { return menuItem<QAction>("FileRescan"); }
    QAction *FilePanic() const { return menuItem<QAction>("FilePanic"); }
    QAction *FileQuit() const { return menuItem<QAction>("FileQuit"); }
    QMenu *EditMenu() const { return menuItem<QMenu>("EditMenu"); }
    QAction *EditUndo() const { return menuItem<QAction>("EditUndo"); }
    QAction *UntitledMenu1() const { return menuItem<QAction>("UntitledMenu1"); }
    QAction *EditCut() const { return menuItem<QAction>("EditCut"); }
    QAction *EditCopy() const { return menuItem<QAction>("EditCopy"); }
    QAction *EditPaste() const { return menuItem<QAction>("EditPaste"); }
    QAction *EditClear() const { return menuItem<QAction>("EditClear"); }
    QAction *UntitledMenu0() const { return menuItem<QAction>("UntitledMenu0"); }
    QAction *EditSelectAll() const { return menuItem<QAction>("EditSelectAll"); }
    QMenu *SetupsMenu() const { return menuItem<QMenu>("SetupsMenu"); }
    QAction *SetupsSaveAs() const { return menuItem<QAction>("SetupsSaveAs"); }
    QMenu *SetupsDeleteMenu() const { return menuItem<QMenu>("SetupsDeleteMenu"); }
    // The setups' items in the Setups menu, by name, as last listed (FillSetupsMenu).
    QList<QAction *> setupItems() const;
    // Every line of the status log; the list shows them through statusLogShown().
    StatusLogModel *statusLog() { return &m_statusLog; }
    StatusLogFilter *statusLogShown() { return &m_statusLogShown; }
    // The run behind the window.
    RunSession &session() { return m_session; }
    // Where a control sits in window coordinates (relative to the content area), also for the
    // controls on a tab page.
    QRect windowGeometry(const QWidget *control) const;

    // Control event handlers.
    void ListboxInputDevices_CellAction(int row, int column);
    void ListboxInputDevices_CellTextChange(int row, int column);
    // A route's shape: the dialog that edits it (double-click, Enter, the context menu), and
    // the shape it took, given to the run at once where the row is one of its routes.
    void ListboxInputDevices_EditShape(int row);
    void ListboxInputDevices_ShapeChange(int row, const RouteShape &shape);
    // Another route of the row's device, in a row of its own; and one of a device's routes
    // taken away. Only while no run is going; a device keeps one row.
    void ListboxInputDevices_AddRoute(int row);
    void ListboxInputDevices_RemoveRoute(int row);
    // The input list's context menu, at `at` in its viewport (or at the current row).
    void ListboxInputDevices_ContextMenu(const QPoint &at);
    void ListboxOutputDevices_CellAction(int row, int column);
    void PushButtonClear_Action();
    void CheckBoxHideClock_Action(bool hide);
    void PushButtonStart_Action();
    void PushButtonStop_Action();
    // Silences the output at once, the run going on; the Status list says what it sent. The
    // Panic button and the Panic menu item (and its shortcut) call it.
    void PushButtonPanic_Action();
    // The clock choice of the entry at `index`: every input's, or one ticked input's.
    void ComboBoxClockFrom_Change(int index);
    // The input whose Program Changes select setups during the next run, or none.
    void ComboBoxSwitchFrom_Change(int index);
    // Asks a name and a program number, then saves the choice the lists show as a setup.
    void SetupsSaveAs_Action();
    // The setup of that name: outside a run the lists show it as if chosen by hand; during one
    // the run switches to it at once, and the lists follow.
    void SetupsChoose_Action(const QString &name);
    // Asks whether to, then deletes the setup of that name.
    void SetupsDelete_Action(const QString &name);
    void PushButtonSend_Action();

    void Event_Open();
    void Event_Close();

    void FindDevices();
    // The devices read anew by the run session (during a run its streams reopened by name); the
    // lists follow them (ShowDevices) and, during a run, the status log says what came and went.
    // The Rescan MIDI Devices command calls it; the session itself does the same when the
    // device watcher tells of a change, or by the clock during a run that misses a device.
    void RescanMidiDevices();
    // The inventory replaced by `devices`, and the lists filled from it (FillDeviceLists).
    void ShowDevices(const DeviceInventory &devices);
    // The two lists made anew from the inventory: one row per device, ticks and channel texts
    // kept by name (a name without a row takes what the settings hold), and a greyed
    // "(not connected)" row for each ticked device that is not there, where its row was.
    void FillDeviceLists();
    // The Clock from choices made anew: every input, then each ticked input by its row's label.
    // A choice whose input is no longer ticked goes back to every input.
    void FillClockFromChoices();
    // The Switch setups from choices made anew: none, then each input by its label; a chosen
    // input that is not there stays, as not connected.
    void FillSwitchFromChoices();
    // The setups read anew into the Setups menu; files that cannot be read are said once in
    // the Status list.
    void FillSetupsMenu();
    // The setup the lists show ("" when the choice was last made by hand): in the title and
    // beside Start.
    const QString &currentSetup() const { return m_currentSetup; }
    // Each input row named as the run names its route ("Keys", or "Keys (1)" and "Keys (2)"
    // for a device with two), and the shape column shown once a route has a shape.
    void labelRoutes();
    // An input row's route label, without what a greyed row adds to it.
    QString routeLabelOfRow(int row) const;
    void LoadPrefs();
    void SavePrefs();
    // What closing does, without a word to the user, for a process that is ending without its
    // window's close (the display gone): the run ended as in releaseRun(), then the routing
    // settings written as SavePrefs writes them.
    void closeWithoutWindow();
    // Held keys let go, then the run ended: its notes released, its streams closed. Does nothing
    // outside a run.
    void releaseRun();
    void GetSettings();
    void HandleRunningChange();
    void AddStatusLine(const QString &line);
    void MakeMidiButtons();
    // A Note On into the run's output (velocity 0 for a release), on the channel in the Ch field;
    // nothing outside a run. Note and velocity are brought into 0..127.
    void SendMidiNote(std::int32_t note, std::int32_t velocity);
    // The same on a given channel (brought into 0..15): a key releases on its press's channel.
    void SendMidiNoteOnChannel(std::int32_t channel, std::int32_t note,
                               std::int32_t velocity) override;
    // The channel the Ch field names, 0..15.
    std::int32_t channelFieldValue() const override;

    // Routing settings: the ticked inputs in list order, with their channel texts and numbers
    // (-1: keep the message's channel), and the ticked output ("" for none).
    QStringList prefsMidiInputDevicesName;
    QString prefsMidiOutputDeviceName;
    // The ticked input whose clock and transport alone are routed, by its row's label; "" for
    // every input's. Kept in the settings file beside the preferences file.
    QString prefsClockFrom;
    // The input whose Program Changes select setups during a run, by its label; "" for none.
    // Kept in the settings file as well.
    QString prefsSwitchFrom;
    // Run state; the run's streams belong to the engine.
    bool isRunning = false;
    // Device inventory, indexed as the session's (DeviceInventory): PortMidi's devices, then
    // Zonvira's own ports; midiDevicePortMidiIds tells them apart.
    QStringList midiDeviceNames;
    QList<bool> MidiDeviceHasInput;
    QList<bool> MidiDeviceHasOutput;
    QList<int> midiDevicePortMidiIds;
    QStringList prefsMidiInputDevicesChannel;
    QList<std::int32_t> prefsMidiInputDevicesChannelNum;
    // Each ticked input row's device as the run names it: its name, or its label where rows of
    // several devices of one name are ticked ("Twin", "Twin #2"); and its shape.
    QStringList prefsMidiInputDevicesRoute;
    QList<RouteShape> prefsMidiInputDevicesShape;
    // The on-screen keys, note i in slot i; the window owns them as child widgets.
    std::array<MidiPushbutton *, 201> midiButtons{};

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template<typename Item>
    Item *menuItem(const char *name) const
    {
        return menuWidget() ? menuWidget()->findChild<Item *>(QLatin1StringView(name)) : nullptr;
    }
    void destroyMidiButtons();
    enum class RouteChange { Add, Remove };
    bool canChangeRoutes(int row, RouteChange change) const;
    // The first ticked input row brought into view.
    void scrollToFirstTickedInput();
    // The routes file beside the preferences file written with them; false when it could not be.
    bool writeRoutesFile();
    // Writes the routing settings to the preferences file, unless LoadPrefs found a file there
    // that it could not read: that one is never replaced.
    SaveResult writePrefsFile();
    void Layout();
    void CreateControls();
    void openStreams();
    void closeStreams();
    // What the lists and choices show now, as the run routes it.
    RoutingSettings shownSettings() const;
    // The greyed rows no longer ticked leave their lists (soon after, not while a list tells of
    // a change).
    void dropUntickedAbsentRows();
    void showEventRows(const std::vector<LogRow> &rows, const QStringList &labels);
    void followWindowHeight();
    void scrollStatusToEnd();
    void showHiddenLines();
    // The lists made anew to show the setup's routes, output and clock source.
    void showSetup(const Setup &setup);
    // The setup of that name shown in the lists (once the run has switched to it); nothing when
    // it cannot be read.
    void showSetupSwitchedTo(const QString &name);
    void saveSetupAs(const QString &name, std::optional<int> program);
    void setCurrentSetup(const QString &name);
    // The user changed the choice the lists show: it is no setup's now.
    void choiceChangedByHand() { setCurrentSetup({}); }

    QWidget *m_content = nullptr;
    QTableWidget *m_listboxInputDevices = nullptr;
    QTableWidget *m_listboxOutputDevices = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_labelChannel = nullptr;
    QTabWidget *m_tabPanel1 = nullptr;
    TabPage *m_statusPage = nullptr;
    TabPage *m_keysPage = nullptr;
    QPushButton *m_pushButtonClear = nullptr;
    QCheckBox *m_checkBoxHideClock = nullptr;
    QLabel *m_labelHiddenLines = nullptr;
    StatusLogView *m_listboxStatus = nullptr;
    QPushButton *m_pushButtonStart = nullptr;
    QPushButton *m_pushButtonStop = nullptr;
    QPushButton *m_pushButtonPanic = nullptr;
    QLabel *m_labelClockFrom = nullptr;
    QComboBox *m_comboBoxClockFrom = nullptr;
    QLabel *m_labelSwitchFrom = nullptr;
    QComboBox *m_comboBoxSwitchFrom = nullptr;
    QLabel *m_labelSetup = nullptr;
    QLabel *m_label3 = nullptr;
    QLineEdit *m_textFieldCh = nullptr;
    QLabel *m_label4 = nullptr;
    QLineEdit *m_textFieldNote = nullptr;
    QPushButton *m_pushButtonSend = nullptr;

    StatusLogModel m_statusLog;
    StatusLogFilter m_statusLogShown{ m_statusLog };
    RunSession m_session;
    bool m_prefsUnreadable = false; // LoadPrefs found a file it could not read
    // LoadPrefs found a routes file it could not read whole: it is left as it is until the user
    // changes an input route.
    bool m_keepRoutesFile = false;
    bool m_shownOnce = false;
    bool m_hiddenLinesToShow = false; // the hidden count changed since LabelHiddenLines showed it
    QString m_currentSetup;
    // The setup the window itself is switching the run to, while it does.
    QString m_switchingTo;
    // The Setups menu's items for the setups, made anew each time it lists them.
    std::unique_ptr<QActionGroup> m_setupItems;
    QStringList m_setupProblemsSaid; // files that cannot be read, said in the Status list
};

} // namespace zonvira
