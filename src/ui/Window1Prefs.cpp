// Keeping the routing settings between runs of the program.
#include "Window1.h"

#include "prefs/PrefsFile.h"
#include "prefs/SavedRoutes.h"
#include "prefs/SettingsFile.h"

#include <QMessageBox>

#include <utility>

namespace zonvira {

namespace {

void appendTaking(QStringList &to, QStringList &&from)
{
    if (to.isEmpty())
        to = std::move(from);
    else
        to += from;
}

} // namespace

void Window1::LoadPrefs()
{
    // A missing file is the first start: nothing is restored, nothing is said. A file that is
    // there but cannot be read holds a choice that must not be lost: the user hears of it, and
    // the close leaves it alone.
    LoadResult result = LoadResult::Missing;
    StoredPrefs stored = loadPrefsFile(prefsFilePath(), &result);
    m_prefsUnreadable = result == LoadResult::NotReadable;
    if (m_prefsUnreadable)
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The Zonvira preferences file could not be read, it "
                                            "may be a permissions problem. The devices chosen "
                                            "last are not restored, and the file is left as it "
                                            "is."));
    prefsMidiOutputDeviceName = std::move(stored.outputName);
    // The settings are empty when the window opens: the loaded lists are taken over, not copied.
    appendTaking(prefsMidiInputDevicesName, std::move(stored.inputNames));
    appendTaking(prefsMidiInputDevicesChannel, std::move(stored.inputChannels));
    // Beside the file, in a file of its own: one written before the choice existed reads as
    // every input's. Kept once the lists show whether its input is ticked.
    prefsClockFrom = loadClockFrom();
    prefsSwitchFrom = loadSwitchFrom();
    // The routes beside it: each entry's device and shape. Without routes the rows are ticked
    // by name, as before routes were saved. A file that cannot be read whole is said once and
    // left as it is until the user changes a route.
    const SavedRoutesRead routes = loadSavedRoutes(savedRoutesFilePath());
    m_keepRoutesFile = !routes.problem.isEmpty();
    if (m_keepRoutesFile)
        AddStatusLine(routes.problem);
    if (!routes.routes.isEmpty()) {
        SavedChoiceRoutes choice = savedChoiceRoutes(prefsMidiInputDevicesName, routes.routes);
        prefsMidiInputDevicesRoute = std::move(choice.devices);
        prefsMidiInputDevicesShape = std::move(choice.shapes);
    }
}

bool Window1::writeRoutesFile()
{
    // Only routes the settings name (the rows gave them, or the file did); without them the
    // preferences file alone restores the rows, as it always did.
    if (m_keepRoutesFile || prefsMidiInputDevicesRoute.size() != prefsMidiInputDevicesName.size())
        return true;
    QList<SavedRoute> routes;
    routes.reserve(prefsMidiInputDevicesName.size());
    for (qsizetype k = 0; k < prefsMidiInputDevicesName.size(); ++k) {
        routes.append({ prefsMidiInputDevicesName[k], prefsMidiInputDevicesRoute[k],
                        prefsMidiInputDevicesShape.value(k) });
    }
    return saveSavedRoutes(savedRoutesFilePath(), routes);
}

SaveResult Window1::writePrefsFile()
{
    if (m_prefsUnreadable)
        return SaveResult::NotReadable;
    // The clock choice goes with the devices it names; a choice never made leaves no file.
    if (prefsClockFrom != loadClockFrom())
        saveClockFrom(prefsClockFrom);
    if (prefsSwitchFrom != loadSwitchFrom())
        saveSwitchFrom(prefsSwitchFrom);
    const StoredPrefs stored{ prefsMidiOutputDeviceName, prefsMidiInputDevicesName,
                              prefsMidiInputDevicesChannel };
    const SaveResult saved = savePrefsFile(prefsFilePath(), stored);
    // A routes file that was not written beside the new preferences would bring back the
    // routes of before: the save as a whole failed.
    if (saved == SaveResult::Saved && !writeRoutesFile())
        return SaveResult::NotCreated;
    return saved;
}

void Window1::SavePrefs()
{
    switch (writePrefsFile()) {
    case SaveResult::Saved:
        return;
    case SaveResult::NoLocation:
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The Zonvira preferences file could not be found, it "
                                            "may be a permissions problem."));
        return;
    case SaveResult::NotCreated:
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The Zonvira preferences file could not be created, "
                                            "it may be a permissions problem."));
        return;
    case SaveResult::NotReadable:
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The Zonvira preferences file could not be read, so "
                                            "it was left as it is and the devices chosen now "
                                            "are not saved. It may be a permissions problem."));
        return;
    }
}

} // namespace zonvira
