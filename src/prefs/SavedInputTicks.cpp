/*
 * Feeds the constructor's parallel lists through add, one pair at a time, into a single hash that
 * channelText reads.
 */
#include "SavedInputTicks.h"

namespace zonvira {

SavedInputTicks::SavedInputTicks(const QStringList &names, const QStringList &channels)
{
    m_lastChannel.reserve(names.size());
    for (qsizetype k = 0; k < names.size(); ++k)
        add(names[k], channels.value(k));
}

void SavedInputTicks::add(const QString &name, const QString &channelText)
{
    // insert replaces the value of a key already present, which is what makes the last entry win.
    m_lastChannel.insert(name, channelText);
}

std::optional<QString> SavedInputTicks::channelText(const QString &name) const
{
    const auto found = m_lastChannel.constFind(name);
    if (found == m_lastChannel.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace zonvira
