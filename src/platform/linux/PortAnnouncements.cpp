/*
 * Remembers the (client, port) pairs that matter, so an exit, which names only numbers, can be
 * judged by whether erasing finds one.
 */
#include "PortAnnouncements.h"

namespace zonvira {

void PortAnnouncements::add(int client, int port)
{
    m_known.emplace(client, port);
}

bool PortAnnouncements::started(int client, int port, bool subscribable, bool ours)
{
    if (!subscribable || ours)
        return false;
    m_known.emplace(client, port);
    return true;
}

bool PortAnnouncements::exited(int client, int port)
{
    return m_known.erase({ client, port }) > 0;
}

bool PortAnnouncements::clientExited(int client)
{
    // Pairs sort by client first: of {20,0}, {20,3}, {21,0}, client 20 takes the first two.
    const auto first = m_known.lower_bound({ client, 0 });
    auto last = first;
    while (last != m_known.end() && last->first == client)
        ++last;
    const bool any = first != last;
    m_known.erase(first, last);
    return any;
}

} // namespace zonvira
