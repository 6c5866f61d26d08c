/*
 * Keeps one boolean in an INI file that each call opens afresh; load and save share only path and
 * key.
 */
#include "ViewSettings.h"

#include "prefs/SettingsFile.h"

#include <QSettings>

namespace zonvira {

namespace {

const QString kHideClockKey = QStringLiteral("StatusLog/HideClock");

} // namespace

bool loadHideClock()
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return false;
    return QSettings(path, QSettings::IniFormat).value(kHideClockKey, false).toBool();
}

void saveHideClock(bool hide)
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    // The destructor of `settings` writes the value out on return, so no sync() is needed.
    settings.setValue(kHideClockKey, hide);
}

} // namespace zonvira
