#pragma once

#include "platform/PortChanges.h"

#include <QString>

#include <map>
#include <utility>

namespace zonvira {

// Sorts what the sequencer's announce port says into what matters to a run: a port that others
// can connect to came, or one known to be there went, and what it is called. Everything else is
// noise: the ports of this process's own clients (PortMidi creates and deletes its own at every
// initialisation and open, and a watcher reacting to those would rescan for ever), ports nobody
// can connect to, subscriptions.
class PortAnnouncements
{
public:
    // A port that was there when watching began (or when it began again, after lostTrack()).
    void add(int client, int port, const QString &name);
    // A port started. Answers whether it matters: it can be connected to (read or written through
    // a subscription) and belongs to another process.
    bool started(int client, int port, const QString &name, bool subscribable, bool ours);
    // A port exited. Answers whether it was one that mattered.
    bool exited(int client, int port);
    // A client exited, taking the ports it had not deleted itself with it. Answers whether one of
    // them mattered.
    bool clientExited(int client);
    // Announcements were lost: every port is forgotten, to be learned afresh with add(), and the
    // next changes say that anything may have changed.
    void lostTrack();
    // What came or went since the last call.
    PortChanges takeChanges();

private:
    void changed(const QString &name);

    std::map<std::pair<int, int>, QString> m_known;
    PortChanges m_changes;
};

} // namespace zonvira
