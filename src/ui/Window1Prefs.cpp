// Keeping the routing settings between runs of the program.
#include "Window1.h"

#include "devices/PrefsFile.h"

#include <QMessageBox>

namespace zonvira {

void Window1::LoadPrefs()
{
    // A missing or unreadable file is the first start: nothing is restored, nothing is said.
    const StoredPrefs stored = loadPrefsFile(prefsFilePath());
    prefsMidiOutputDeviceName = stored.outputName;
    prefsMidiInputDevicesName += stored.inputNames;
    prefsMidiInputDevicesChannel += stored.inputChannels;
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
