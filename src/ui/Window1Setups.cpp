// Setups: the choice the lists show saved under a name, listed in the Setups menu, and chosen
// again from there: outside a run the lists show it, during one the run switches to it.
#include "PlainMessageBox.h"
#include "Window1.h"

#include "SaveSetupDialog.h"

#include "prefs/Setup.h"
#include "prefs/SetupStore.h"
#include "prefs/TextToNumber.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTableWidget>

#include <array>

namespace zonvira {

namespace {

// Turns the routing choice shown in the lists into a named setup in SetupStore, and a stored setup
// back into that choice. The prefs members are the meeting point: saveSetupAs reads them,
// showSetup overwrites them and refills the lists, and a run is handed them through shownSettings.
// The menu items are made anew from the store after a save, a delete or a failed load.
// m_currentSetup says which setup is ticked and titled, so it must be set before the menu is
// filled.
constexpr int kSetupsOnKeys = 9; // Ctrl+1 .. Ctrl+9

// A setup's name as a menu item shows it: an ampersand is no mnemonic.
QString menuText(const QString &name)
{
    // Qt shows a doubled ampersand as one and takes a single one as the mark of a shortcut letter:
    // "Keys & Pad" becomes "Keys && Pad". The replacing is done in a copy, as the plain name is
    // still the key into the store.
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

} // namespace

// The group owns the Delete items too, so the object name picks out those that choose a setup.
// Before the menu is first filled there is no group, and the list is empty.
QList<QAction *> Window1::setupItems() const
{
    QList<QAction *> items;
    if (m_setupItems) {
        for (QAction *item : m_setupItems->actions()) {
            if (item->objectName() == u"SetupsChoose")
                items.append(item);
        }
    }
    return items;
}

void Window1::FillSetupsMenu()
{
    const SetupStore::Listing listing = SetupStore().list();
    // The menu is filled often, so a problem already said at the last filling is not logged again.
    // Only the latest list is kept: a problem that goes away and later returns is said anew.
    for (const QString &problem : listing.problems) {
        if (!m_setupProblemsSaid.contains(problem))
            AddStatusLine(problem);
    }
    m_setupProblemsSaid = listing.problems;

    // The old items go at once, and with them their shortcuts.
    m_setupItems = std::make_unique<QActionGroup>(nullptr);
    // At most one setup is ticked, and none may be, as when no setup is current. Each item below
    // has the group as its parent, which both adds it to the group and lets the next filling
    // delete it.
    m_setupItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QMenu *menu = SetupsMenu();
    QMenu *deleteMenu = SetupsDeleteMenu();
    static constexpr std::array<Qt::Key, kSetupsOnKeys> kDigits{
        Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
        Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9,
    };
    for (qsizetype k = 0; k < listing.setups.size(); ++k) {
        const QString &name = listing.setups[k].name;
        auto *item = new QAction(m_setupItems.get());
        item->setObjectName(QStringLiteral("SetupsChoose"));
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(name == m_currentSetup);
        // The first nine get a digit: k = 0 reads "&1 name" with Ctrl+1, k = 8 has Ctrl+9, and the
        // tenth has its name alone. The name is put in after the number, so a "%2" within a name
        // stays as it is.
        if (k < kSetupsOnKeys) {
            item->setText(QStringLiteral("&%1 %2").arg(k + 1).arg(menuText(name)));
            item->setShortcut(QKeySequence(Qt::CTRL | kDigits[static_cast<std::size_t>(k)]));
        } else {
            item->setText(menuText(name));
        }
        // The name is captured as a copy, because the listing is gone when the item is triggered.
        // The signal is triggered and not toggled, so ticking an item from code chooses nothing.
        connect(item, &QAction::triggered, this, [this, name] { SetupsChoose_Action(name); });
        menu->addAction(item);

        auto *remove = new QAction(menuText(name) + QStringLiteral("\u2026"), m_setupItems.get());
        remove->setObjectName(QStringLiteral("SetupsDelete"));
        remove->setData(name);
        connect(remove, &QAction::triggered, this, [this, name] { SetupsDelete_Action(name); });
        deleteMenu->addAction(remove);
    }
    deleteMenu->setEnabled(!listing.setups.isEmpty());
}

void Window1::SetupsSaveAs_Action()
{
    std::optional<int> program;
    if (!m_currentSetup.isEmpty()) {
        // The program number is read from the setup's file, not kept in the window. If the file
        // does not load, the dialog starts without a number.
        if (const std::optional<Setup> current = SetupStore().load(m_currentSetup))
            program = current->program;
    }
    auto *dialog = new SaveSetupDialog(m_currentSetup, program, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { saveSetupAs(dialog->name(), dialog->program()); });
    dialog->open();
}

void Window1::saveSetupAs(const QString &name, std::optional<int> program)
{
    Setup setup;
    setup.name = name;
    setup.program = program;
    setup.output = prefsMidiOutputDeviceName;
    setup.clockFrom = prefsClockFrom;
    for (qsizetype k = 0; k < prefsMidiInputDevicesName.size(); ++k) {
        // A list shorter than the names is allowed for: without a route entry the device name
        // itself serves as the route, and a missing channel is saved as empty text.
        setup.routes.append({ prefsMidiInputDevicesRoute.value(k, prefsMidiInputDevicesName[k]),
                              prefsMidiInputDevicesChannel.value(k),
                              prefsMidiInputDevicesShape.value(k) });
    }
    const SetupStore store;
    // Saving again under the current name is the usual update and asks nothing; only another
    // setup's name needs a Yes.
    if (name != m_currentSetup && store.load(name)) {
        const auto answer = askPlainly(
            this, windowTitle(),
            QStringLiteral("There is a setup %1 already. Replace it with the choice shown now?")
                .arg(quoted(name)));
        if (answer != QMessageBox::Yes)
            return;
    }
    QString other;
    // The first try passes false and so takes no number from another setup: ProgramTaken comes
    // back with the owner's name in other. Only after a Yes does the second try pass true. The
    // question reads *program, so this result must come only for a setup that has a number.
    SetupStore::SaveResult result = store.save(setup, false, &other);
    if (result == SetupStore::SaveResult::ProgramTaken) {
        const auto answer = askPlainly(
            this, windowTitle(),
            QStringLiteral("The setup %1 has program %2. Give the number to %3? %1 keeps its "
                           "routes and has no program number then.")
                .arg(quoted(other))
                .arg(*program)
                .arg(quoted(name)));
        if (answer != QMessageBox::Yes)
            return;
        result = store.save(setup, true, &other);
    }
    switch (result) {
    case SetupStore::SaveResult::Saved:
    case SetupStore::SaveResult::Replaced:
        // The name goes first, since FillSetupsMenu ticks the item that matches m_currentSetup.
        setCurrentSetup(name);
        FillSetupsMenu();
        return;
    case SetupStore::SaveResult::BadName:
        warnPlainly(this, windowTitle(),
                    QStringLiteral("The setup cannot be saved under this name: %1.")
                        .arg(SetupStore::nameProblemText(SetupStore::nameProblem(name))));
        return;
    case SetupStore::SaveResult::ProgramTaken:
    case SetupStore::SaveResult::NotWritten:
        warnPlainly(this, windowTitle(),
                    QStringLiteral("The setup %1 could not be written in %2. It may be "
                                   "a permissions problem.")
                        .arg(quoted(name), store.folder()));
        return;
    }
}

void Window1::SetupsChoose_Action(const QString &name)
{
    QString problem;
    const std::optional<Setup> setup = SetupStore().load(name, &problem);
    if (!setup) {
        warnPlainly(this, windowTitle(),
                    problem.isEmpty()
                        ? QStringLiteral("There is no setup %1 any more.").arg(quoted(name))
                        : problem);
        // Not while the item that asked is still telling of its trigger.
        QMetaObject::invokeMethod(this, &Window1::FillSetupsMenu, Qt::QueuedConnection);
        return;
    }
    // Needed on both ways, and before switchTo: shownSettings() reads the members that this fills.
    showSetup(*setup);
    if (isRunning) {
        // What the lists show now, in their order, so that a route's row stays its entry in the
        // run; the lists follow the switch once the run has made it (setupSwitched).
        m_switchingTo = setup->name;
        m_session.switchTo({ setup->name, shownSettings() });
        // The name stands only during the call, so that showSetupSwitchedTo does not load what is
        // already shown. Left set, it would make a later Program Change to the same setup skip its
        // file too.
        m_switchingTo.clear();
        return;
    }
    setCurrentSetup(setup->name);
}

void Window1::showSetupSwitchedTo(const QString &name)
{
    // A Program Change on the switching input names the setup only: it is read from its file.
    // The window's own switch shows it already.
    if (name != m_switchingTo) {
        if (const std::optional<Setup> setup = SetupStore().load(name))
            showSetup(*setup);
    }
    // The name is taken even if the file did not load; the lists then keep what they showed.
    setCurrentSetup(name);
}

void Window1::SetupsDelete_Action(const QString &name)
{
    const SetupStore store;
    const auto answer = askPlainly(this, windowTitle(),
                                   QStringLiteral("Delete the setup %1? Its file in %2 is removed.")
                                       .arg(quoted(name), store.folder()));
    if (answer != QMessageBox::Yes)
        return;
    if (!store.remove(name))
        warnPlainly(this, windowTitle(),
                    QStringLiteral("The setup %1 could not be deleted.").arg(quoted(name)));
    else if (name == m_currentSetup)
        setCurrentSetup({});
    // Filled again after a failed removal as well, so the menu matches what the store holds now.
    QMetaObject::invokeMethod(this, &Window1::FillSetupsMenu, Qt::QueuedConnection);
}

// The five input lists run in step: entry k of each belongs to the same route. They are therefore
// cleared together and get one entry each per route.
void Window1::showSetup(const Setup &setup)
{
    // The settings take the setup; the lists, made empty, take what the settings hold.
    prefsMidiInputDevicesName.clear();
    prefsMidiInputDevicesRoute.clear();
    prefsMidiInputDevicesChannel.clear();
    prefsMidiInputDevicesChannelNum.clear();
    prefsMidiInputDevicesShape.clear();
    for (const SetupRoute &route : setup.routes) {
        // A route names its device by name, or by its label where several carry the name.
        QString name = route.device;
        // A route that is neither a listed name nor a label keeps its own text as the name, so its
        // entry is not dropped.
        if (!midiDeviceNames.contains(route.device)) {
            if (const std::optional<LabelledDevice> labelled = labelledDevice(route.device))
                name = labelled->name;
        }
        prefsMidiInputDevicesName.append(name);
        prefsMidiInputDevicesRoute.append(route.device);
        prefsMidiInputDevicesChannel.append(route.channelText);
        prefsMidiInputDevicesChannelNum.append(channelTextNumber(route.channelText));
        prefsMidiInputDevicesShape.append(route.shape);
    }
    prefsMidiOutputDeviceName = setup.output;
    prefsClockFrom = setup.clockFrom;
    for (QTableWidget *list : { ListboxInputDevices(), ListboxOutputDevices() }) {
        // Emptying the rows sends no signals to handlers that might take the half-made lists for a
        // choice. The blocking ends with each turn of the loop, before the lists are filled.
        const QSignalBlocker quiet(list);
        list->setRowCount(0);
    }
    FillDeviceLists();
    // The routes file follows the lists again, as after a change by hand.
    m_keepRoutesFile = false;
    GetSettings();
}

void Window1::setCurrentSetup(const QString &name)
{
    m_currentSetup = name;
    setWindowTitle(name.isEmpty() ? QStringLiteral("Zonvira")
                                  : QStringLiteral("Zonvira \u2014 %1").arg(name));
    m_labelSetup->setText(name.isEmpty() ? QString() : QStringLiteral("Setup: %1").arg(name));
    m_labelSetup->setToolTip(name);
    if (m_setupItems) {
        // Choosing the ticked item by hand unticks it, as the group allows that; this puts the
        // tick back. An empty name unticks them all.
        for (QAction *item : setupItems())
            item->setChecked(item->data().toString() == name);
    }
}

void Window1::ComboBoxSwitchFrom_Change(int index)
{
    // Setups do not carry this choice: saveSetupAs leaves it out and showSetup does not touch it,
    // so the switching input stays the same from one setup to the next.
    prefsSwitchFrom = ComboBoxSwitchFrom()->itemData(index).toString();
}

} // namespace zonvira
