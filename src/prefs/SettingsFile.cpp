#include "SettingsFile.h"

#include <QSettings>
#include <QStandardPaths>

namespace zonvira {

namespace {

const QString kClockFromKey = QStringLiteral("Routing/ClockFrom");
const QString kSwitchFromKey = QStringLiteral("Routing/SwitchFrom");

QString loadLabel(const QString &key)
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return {};
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

void saveLabel(const QString &key, const QString &label)
{
    const QString path = settingsFilePath();
    if (path.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    if (label.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, label);
}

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
    return loadLabel(kClockFromKey);
}

void saveClockFrom(const QString &label)
{
    saveLabel(kClockFromKey, label);
}

QString loadSwitchFrom()
{
    return loadLabel(kSwitchFromKey);
}

void saveSwitchFrom(const QString &label)
{
    saveLabel(kSwitchFromKey, label);
}

} // namespace zonvira
