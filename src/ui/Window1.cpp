#include "Window1.h"

#include "ChannelCellDelegate.h"
#include "ChannelHelp.h"
#include "DeviceList.h"
#include "MenuBar1.h"
#include "MidiPushbutton.h"
#include "RouteCellDelegate.h"
#include "StatusLogView.h"
#include "TabPage.h"
#include "ViewSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <utility>

namespace zonvira {

namespace {

constexpr int kContentWidth = 800;
constexpr int kContentHeight = 644;
constexpr QRect kTabPanelAtDefaultSize(20, 234, 760, 399);
constexpr QRect kStatusListAtDefaultSize(28, 306, 743, 318);
constexpr int kStatusListBottomMargin = kContentHeight - (306 + 318);

template<typename Control>
Control *makeControl(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    return control;
}

// An empty list says so: when PortMidi finds no device of a direction, its list shows `empty`.
QTableWidget *makeDeviceList(QWidget *parent, const char *name, const QRect &geometry, int columns,
                             const QString &empty)
{
    auto *list = new DeviceList(columns, parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setGeometry(geometry);
    list->setPlaceholderText(empty);
    return list;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QRect &geometry,
                        const QString &caption)
{
    auto *button = makeControl<QPushButton>(parent, name, geometry);
    button->setText(caption);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *label = makeControl<QLabel>(parent, name, geometry);
    label->setText(text);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

Window1::Window1(PumpDriver::Factory driver, QWidget *parent)
    : QMainWindow(parent)
    , m_session(std::move(driver), RunSession::Watch::Always)
{
    Layout();
    CreateControls();
    Event_Open();
    // The keys come in the Tab order where their page is, after the tab panel and before Start.
    QWidget *before = m_listboxStatus;
    for (MidiPushbutton *key : midiButtons) {
        if (key) {
            setTabOrder(before, key);
            before = key;
        }
    }
    setTabOrder(before, m_pushButtonStart);
}

Window1::~Window1()
{
    destroyMidiButtons();
    // The base class deletes the controls after this object's members are gone; a control that
    // signals on its way out (an editor closing, a list losing its items) must not reach a
    // handler then.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

void Window1::Layout()
{
    setWindowTitle(QStringLiteral("Zonvira"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_content->setMinimumSize(64, 64);
    m_content->setMaximumSize(32000, 32000);
    m_content->installEventFilter(this);
    setCentralWidget(m_content);
    setMenuBar(MenuBar1::instance()); // the window becomes the menu bar's owner
    // The content area keeps its default size; the menu bar comes on top of it (a native menu bar,
    // outside the window, answers 0).
    const int menuHeight = std::max(menuWidget()->heightForWidth(kContentWidth), 0);
    resize(kContentWidth, kContentHeight + menuHeight);
    // The controls have fixed places: a smaller window would cut them off.
    setMinimumSize(size());
}

void Window1::CreateControls()
{
    m_listboxInputDevices
        = makeDeviceList(m_content, "ListboxInputDevices", QRect(20, 46, 260, 176), 2,
                         QStringLiteral("No MIDI inputs found"));
    auto *channelDelegate = new ChannelCellDelegate(m_listboxInputDevices);
    m_listboxInputDevices->setItemDelegateForColumn(1, channelDelegate);
    // Each row is a route of its device; its shape shows under its name.
    m_listboxInputDevices->setItemDelegateForColumn(0,
                                                    new RouteCellDelegate(m_listboxInputDevices));
    m_listboxInputDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listboxOutputDevices
        = makeDeviceList(m_content, "ListboxOutputDevices", QRect(520, 46, 260, 176), 1,
                         QStringLiteral("No MIDI outputs found"));
    m_label1
        = makeLabel(m_content, "Label1", QRect(20, 14, 100, 20), QStringLiteral("Input Devices:"));
    m_label2 = makeLabel(m_content, "Label2", QRect(520, 14, 100, 20),
                         QStringLiteral("Output Devices:"));
    // The channel column has no heading row; this label, ending where the column ends, says
    // how its numbers count.
    m_labelChannel = makeLabel(m_content, "LabelChannel", QRect(150, 14, 130, 20),
                               QStringLiteral("Ch (0 = MIDI ch 1)"));
    m_labelChannel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelChannel->setToolTip(channelCellHelp());

    m_tabPanel1 = makeControl<QTabWidget>(m_content, "TabPanel1", kTabPanelAtDefaultSize);
    m_statusPage = new TabPage(m_content);
    m_keysPage = new TabPage(m_content);
    m_keysPage->setObjectName(QStringLiteral("VirtualKeysPage"));
    m_statusPage->setObjectName(QStringLiteral("StatusPage"));
    m_tabPanel1->addTab(m_statusPage, QStringLiteral("Status"));
    m_tabPanel1->addTab(m_keysPage, QStringLiteral("Virtual Keys"));
    m_tabPanel1->setCurrentIndex(0);

    m_pushButtonClear = makeButton(m_statusPage, "PushButtonClear", {}, QStringLiteral("Clear"));
    m_statusPage->place(m_pushButtonClear, QRect(691, 274, 80, 20));
    // Beside Clear: a clock source can make up most of the log, and its lines can be left out.
    m_checkBoxHideClock = makeControl<QCheckBox>(m_statusPage, "CheckBoxHideClock", {});
    m_checkBoxHideClock->setText(QStringLiteral("Hide clock"));
    m_checkBoxHideClock->setToolTip(
        QStringLiteral("Leave Clock (0xF8) and Active Sensing (0xFE) lines out of the list. "
                       "The messages are still routed."));
    m_statusPage->place(m_checkBoxHideClock, QRect(591, 274, 92, 20));
    m_labelHiddenLines = makeLabel(m_statusPage, "LabelHiddenLines", {}, QString());
    m_labelHiddenLines->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusPage->place(m_labelHiddenLines, QRect(331, 274, 252, 20));
    m_listboxStatus = makeControl<StatusLogView>(m_statusPage, "ListboxStatus", {});
    m_listboxStatus->setModel(&m_statusLogShown);
    m_listboxStatus->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listboxStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listboxStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listboxStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_listboxStatus->setTextElideMode(Qt::ElideNone);
    m_statusPage->place(m_listboxStatus, kStatusListAtDefaultSize);

    m_pushButtonStart
        = makeButton(m_content, "PushButtonStart", QRect(292, 48, 80, 20), QStringLiteral("Start"));
    m_pushButtonStop
        = makeButton(m_content, "PushButtonStop", QRect(292, 80, 80, 20), QStringLiteral("Stop"));
    m_pushButtonStop->setEnabled(false);
    // Beside Stop, and like it only during a run: it silences the output and the run goes on.
    m_pushButtonPanic
        = makeButton(m_content, "PushButtonPanic", QRect(380, 80, 80, 20), QStringLiteral("Panic"));
    m_pushButtonPanic->setToolTip(
        QStringLiteral("Silence the output now and go on routing: every note and pedal still "
                       "held released, pitch bends centred, then All Sound Off and All Notes "
                       "Off on all 16 channels (%1)")
            .arg(FilePanic()->shortcut().toString(QKeySequence::NativeText)));
    m_pushButtonPanic->setEnabled(false);
    FilePanic()->setEnabled(false);
    m_label3 = makeLabel(m_content, "Label3", QRect(292, 112, 30, 20), QStringLiteral("Ch:"));
    m_textFieldCh = makeControl<QLineEdit>(m_content, "TextFieldCh", QRect(326, 111, 37, 22));
    m_textFieldCh->setToolTip(channelFieldHelp());
    m_label3->setToolTip(channelFieldHelp());
    m_label4 = makeLabel(m_content, "Label4", QRect(375, 112, 41, 20), QStringLiteral("Note:"));
    m_textFieldNote = makeControl<QLineEdit>(m_content, "TextFieldNote", QRect(415, 111, 37, 22));
    m_pushButtonSend
        = makeButton(m_content, "PushButtonSend", QRect(464, 111, 47, 20), QStringLiteral("Send"));
    // Two inputs that both send clock make the synth run at their sum: one may lead alone.
    m_labelClockFrom = makeLabel(m_content, "LabelClockFrom", QRect(292, 146, 70, 20),
                                 QStringLiteral("Clock from:"));
    m_comboBoxClockFrom
        = makeControl<QComboBox>(m_content, "ComboBoxClockFrom", QRect(364, 144, 148, 24));
    m_comboBoxClockFrom->setToolTip(
        QStringLiteral("The input whose Clock (0xF8) and transport (Start, Continue, Stop, Song "
                       "Position, Song Select) reach the output; the other inputs' are dropped. "
                       "Chosen among the ticked inputs, before Start."));
    m_labelClockFrom->setBuddy(m_comboBoxClockFrom);
    // A footswitch or a keyboard's program buttons select the setups during a run.
    m_labelSwitchFrom = makeLabel(m_content, "LabelSwitchFrom", QRect(292, 180, 120, 20),
                                  QStringLiteral("Switch setups from:"));
    m_comboBoxSwitchFrom
        = makeControl<QComboBox>(m_content, "ComboBoxSwitchFrom", QRect(412, 178, 100, 24));
    m_comboBoxSwitchFrom->setToolTip(
        QStringLiteral("During a run a Program Change on this input selects the setup with "
                       "that program number, and is not routed. Chosen before Start."));
    m_comboBoxSwitchFrom->setAccessibleName(QStringLiteral("Switch setups from"));
    m_labelSwitchFrom->setBuddy(m_comboBoxSwitchFrom);
    m_labelSetup = makeLabel(m_content, "LabelSetup", QRect(380, 48, 132, 20), QString());
    m_labelSetup->setTextFormat(Qt::PlainText); // a setup's name is never markup

    // Screen readers name the lists and fields after their labels.
    m_label1->setBuddy(m_listboxInputDevices);
    m_label2->setBuddy(m_listboxOutputDevices);
    m_label3->setBuddy(m_textFieldCh);
    m_label4->setBuddy(m_textFieldNote);
    m_listboxStatus->setAccessibleName(QStringLiteral("Status"));

    setTabOrder(m_listboxInputDevices, m_listboxOutputDevices);
    setTabOrder(m_listboxOutputDevices, m_tabPanel1);
    // Inside the tab panel the Status page's controls follow in creation order (Clear, then
    // the list); chaining the panel to its own children explicitly would cut the chain short.
    setTabOrder(m_listboxStatus, m_pushButtonStart);
    setTabOrder(m_pushButtonStart, m_pushButtonStop);
    setTabOrder(m_pushButtonStop, m_pushButtonPanic);
    setTabOrder(m_pushButtonPanic, m_textFieldCh);
    setTabOrder(m_textFieldCh, m_textFieldNote);
    setTabOrder(m_textFieldNote, m_pushButtonSend);
    setTabOrder(m_pushButtonSend, m_comboBoxClockFrom);
    setTabOrder(m_comboBoxClockFrom, m_comboBoxSwitchFrom);

    // A check box changed by the user; ticks set from code are made with signals blocked.
    connect(m_listboxInputDevices, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) {
                if (item->column() == 0)
                    ListboxInputDevices_CellAction(item->row(), 0);
                else
                    ListboxInputDevices_CellTextChange(item->row(), item->column());
            });
    connect(channelDelegate, &ChannelCellDelegate::cellEditFinished, this,
            &Window1::ListboxInputDevices_CellAction);
    connect(static_cast<DeviceList *>(m_listboxInputDevices), &DeviceList::rowOpened, this,
            &Window1::ListboxInputDevices_EditShape);
    connect(m_listboxInputDevices, &QWidget::customContextMenuRequested, this,
            &Window1::ListboxInputDevices_ContextMenu);
    connect(m_listboxOutputDevices, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) {
                ListboxOutputDevices_CellAction(item->row(), item->column());
            });
    // What the run does reaches the Status list, and devices that come and go (told by the
    // watcher, or where none runs looked for by F5 and by the clock during a run) the lists.
    connect(&m_session, &RunSession::eventRows, this, &Window1::showEventRows);
    connect(&m_session, &RunSession::statusLine, this,
            [this](const QString &line) { AddStatusLine(line); });
    connect(&m_session, &RunSession::devicesChanged, this, &Window1::ShowDevices);
    connect(FileRescan(), &QAction::triggered, this, &Window1::RescanMidiDevices);
    connect(m_pushButtonClear, &QPushButton::clicked, this, &Window1::PushButtonClear_Action);
    // The choice of the last run, before the box reports changes.
    const bool hideClock = loadHideClock();
    m_checkBoxHideClock->setChecked(hideClock);
    m_statusLogShown.setHideClock(hideClock);
    showHiddenLines();
    connect(m_checkBoxHideClock, &QCheckBox::toggled, this, &Window1::CheckBoxHideClock_Action);
    // The count follows the lines as the list takes them in, not each line as it comes.
    connect(&m_statusLogShown, &StatusLogFilter::hiddenCountChanged, this,
            [this] { m_hiddenLinesToShow = true; });
    connect(ListboxStatus(), &StatusLogView::rowsTakenIn, this, [this] {
        if (std::exchange(m_hiddenLinesToShow, false))
            showHiddenLines();
    });
    connect(m_pushButtonStart, &QPushButton::clicked, this, &Window1::PushButtonStart_Action);
    connect(m_pushButtonStop, &QPushButton::clicked, this, &Window1::PushButtonStop_Action);
    connect(m_pushButtonPanic, &QPushButton::clicked, this, &Window1::PushButtonPanic_Action);
    connect(FilePanic(), &QAction::triggered, this, &Window1::PushButtonPanic_Action);
    connect(m_comboBoxClockFrom, &QComboBox::activated, this, &Window1::ComboBoxClockFrom_Change);
    connect(m_comboBoxSwitchFrom, &QComboBox::activated, this, &Window1::ComboBoxSwitchFrom_Change);
    connect(SetupsSaveAs(), &QAction::triggered, this, &Window1::SetupsSaveAs_Action);
    // Setup files copied into the folder are listed the next time the menu opens.
    connect(SetupsMenu(), &QMenu::aboutToShow, this, &Window1::FillSetupsMenu);
    connect(&m_session, &RunSession::setupSwitched, this, &Window1::showSetupSwitchedTo);
    connect(m_pushButtonSend, &QPushButton::clicked, this, &Window1::PushButtonSend_Action);
}

QRect Window1::windowGeometry(const QWidget *control) const
{
    for (const TabPage *page : { m_statusPage, m_keysPage }) {
        if (const auto placed = page->placement(control))
            return *placed;
    }
    return control->geometry();
}

void Window1::Event_Open()
{
    LoadPrefs(); // FindDevices ticks what the preferences name
    FindDevices();
    FillSetupsMenu();
    MakeMidiButtons();
}

void Window1::Event_Close()
{
    // No note may be left sounding once the window is gone, and nothing may be forwarded after
    // the notes are released: the run ends here, although the window still shows it running. It
    // ends before the save, whose message (if any) would otherwise wait with the notes sounding.
    releaseRun();
    SavePrefs();
}

void Window1::releaseRun()
{
    if (!isRunning)
        return;
    // Held keys let go first, so that each of their notes is released once.
    for (MidiPushbutton *key : midiButtons) {
        if (key)
            key->releaseIfHeld();
    }
    m_session.stop();
}

void Window1::closeWithoutWindow()
{
    releaseRun();
    writePrefsFile();
}

void Window1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Laid out now: the first ticked input comes into view however far down its list.
    if (!m_shownOnce) {
        m_shownOnce = true;
        labelRoutes();
        scrollToFirstTickedInput();
    }
}

void Window1::closeEvent(QCloseEvent *event)
{
    Event_Close();
    QMainWindow::closeEvent(event);
}

bool Window1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        followWindowHeight();
    return QMainWindow::eventFilter(watched, event);
}

void Window1::followWindowHeight()
{
    // The status list's bottom edge keeps its distance from the window's bottom edge. Where the
    // window is taller than its default height, the tab panel grows by as much, so that the page
    // still holds the whole list: its newest line and its scroll bar's lower arrow stay in view.
    // Everything else keeps its place and size; in a smaller window the panel keeps its height
    // and the window clips it below the list.
    const int taller = std::max(m_content->height() - kContentHeight, 0);
    m_tabPanel1->setGeometry(kTabPanelAtDefaultSize.adjusted(0, 0, 0, taller));
    QRect rect = kStatusListAtDefaultSize;
    rect.setBottom(m_content->height() - kStatusListBottomMargin - 1);
    if (rect.height() < 0)
        rect.setHeight(0);
    m_statusPage->place(m_listboxStatus, rect);
}

} // namespace zonvira
