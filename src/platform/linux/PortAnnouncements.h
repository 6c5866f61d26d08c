#pragma once

#include <set>
#include <utility>

namespace zonvira {

// Sorts what the sequencer's announce port says into what matters to a run: a port that others
// can connect to came, or one known to be there went. Everything else is noise: the ports of this
// process's own clients (PortMidi creates and deletes its own at every initialisation and open,
// and a watcher reacting to those would rescan for ever), ports nobody can connect to,
// subscriptions.
class PortAnnouncements
{
public:
    // A port that was there when watching began.
    void add(int client, int port);
    // A port started. Answers whether it matters: it can be connected to (read or written through
    // a subscription) and belongs to another process.
    bool started(int client, int port, bool subscribable, bool ours);
    // A port exited. Answers whether it was one that mattered.
    bool exited(int client, int port);
    // A client exited, taking the ports it had not deleted itself with it. Answers whether one of
    // them mattered.
    bool clientExited(int client);

private:
    std::set<std::pair<int, int>> m_known;
};

} // namespace zonvira
