#pragma once

#include <QStringList>

namespace zonvira {

// What a device watcher tells of the MIDI ports that came or went since its last notice.
struct PortChanges
{
    // The names of the ports that came or went, each once.
    QStringList names;
    // The watcher lost track of the ports (more was announced than it could read) and learned
    // them afresh: anything may have come or gone, with any name.
    bool unknown = false;
};

} // namespace zonvira
