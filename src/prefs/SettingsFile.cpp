#include "SettingsFile.h"

#include <QSettings>
#include <QStandardPaths>

namespace zonvira {

namespace {

const QString kClockFromKey = QStringLiteral("Routing/ClockFrom");

} // namespace

QString settingsFilePath()
{
    // Looked up each time rather than through QSettings' own user scope, which keeps the first
    // configuration folder it saw for the life of the process.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Zonvira/Zonvira.conf");
}

QString loadClockFrom()
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return {};
    return QSettings(path, QSettings::IniFormat).value(kClockFromKey).toString();
}

void saveClockFrom(const QString &label)
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    if (label.isEmpty())
        settings.remove(kClockFromKey);
    else
        settings.setValue(kClockFromKey, label);
}

} // namespace zonvira
