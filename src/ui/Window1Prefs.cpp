// Keeping the routing settings between runs of the program.
#include "Window1.h"

#include "devices/PrefsFile.h"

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
    // A missing or unreadable file is the first start: nothing is restored, nothing is said.
    StoredPrefs stored = loadPrefsFile(prefsFilePath());
    prefsMidiOutputDeviceName = std::move(stored.outputName);
    // The settings are empty when the window opens: the loaded lists are taken over, not copied.
    appendTaking(prefsMidiInputDevicesName, std::move(stored.inputNames));
    appendTaking(prefsMidiInputDevicesChannel, std::move(stored.inputChannels));
}

void Window1::SavePrefs()
{
    const StoredPrefs stored{ prefsMidiOutputDeviceName, prefsMidiInputDevicesName,
                              prefsMidiInputDevicesChannel };
    switch (savePrefsFile(prefsFilePath(), stored)) {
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
    }
}

} // namespace zonvira
