#include "ViewSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace zonvira {

namespace {

const QString kHideClockKey = QStringLiteral("StatusLog/HideClock");

} // namespace

QString viewSettingsPath()
{
    // Looked up each time rather than through QSettings' own user scope, which keeps the first
    // configuration folder it saw for the life of the process.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Zonvira/Zonvira.conf");
}

bool loadHideClock()
{
    const QString path = viewSettingsPath();
    if (path.isEmpty())
        return false;
    return QSettings(path, QSettings::IniFormat).value(kHideClockKey, false).toBool();
}

void saveHideClock(bool hide)
{
    const QString path = viewSettingsPath();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kHideClockKey, hide);
}

} // namespace zonvira
