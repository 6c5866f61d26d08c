#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zonvira {

// The input ticks a saved choice gives back: a device name is ticked when any saved entry names
// it, with the channel text of the last entry that does (every entry applies in turn, the last
// one's text stays). The window restores its input list by it and a headless run its saved
// inputs. Each name is looked up in constant time: a saved choice may hold a great many entries.
class SavedInputTicks
{
public:
    SavedInputTicks() = default;
    // The saved entries in file order: names[k] with channels[k] (no text where channels is short).
    SavedInputTicks(const QStringList &names, const QStringList &channels);

    // One more entry, after those already given.
    void add(const QString &name, const QString &channelText);

    // The channel text of a ticked name, or nothing when no entry names it.
    std::optional<QString> channelText(const QString &name) const;

private:
    QHash<QString, QString> m_lastChannel;
};

} // namespace zonvira
