/*
 * Maps client and port numbers to names, because an exit is matched by numbers alone and its name
 * must come from what add() or started() stored. Names gather in m_changes until takeChanges()
 * empties it.
 */
#include "PortAnnouncements.h"

namespace zonvira {

void PortAnnouncements::add(int client, int port, const QString &name)
{
    m_known.insert_or_assign({ client, port }, name);
}

bool PortAnnouncements::started(int client, int port, const QString &name, bool subscribable,
                                bool ours)
{
    if (!subscribable || ours)
        return false;
    add(client, port, name);
    changed(name);
    return true;
}

bool PortAnnouncements::exited(int client, int port)
{
    const auto known = m_known.find({ client, port });
    if (known == m_known.end())
        return false;
    // Must come before the erase, which destroys the stored name.
    changed(known->second);
    m_known.erase(known);
    return true;
}

bool PortAnnouncements::clientExited(int client)
{
    // Keys sort by client first, so a client's ports lie together: for client 20 the run starts at
    // the first key not below {20, 0}.
    const auto first = m_known.lower_bound({ client, 0 });
    auto last = first;
    for (; last != m_known.end() && last->first.first == client; ++last)
        changed(last->second);
    const bool any = first != last;
    m_known.erase(first, last);
    return any;
}

void PortAnnouncements::lostTrack()
{
    m_known.clear();
    m_changes.unknown = true;
}

PortChanges PortAnnouncements::takeChanges()
{
    return std::exchange(m_changes, {});
}

void PortAnnouncements::changed(const QString &name)
{
    if (!m_changes.names.contains(name))
        m_changes.names.append(name);
}

} // namespace zonvira
