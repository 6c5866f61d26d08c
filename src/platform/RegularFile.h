#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zonvira {

// How a look for a regular file at a path went.
enum class RegularFileRead {
    Read, // the bytes are the file's (its first `limit` bytes)
    Missing, // no file there, or something that is no regular file (a FIFO, socket, device or
             // folder), which is never opened
    NotReadable, // a file is or may be there but could not be read (permissions, an I/O error)
};

// The bytes of the regular file at path, or of the regular file a link there leads to: at most
// limit of them. Anything else at path counts as no file and is not opened, so the read never
// waits on a FIFO or a device. A read error part way gives the bytes read so far and
// NotReadable.
QByteArray readRegularFile(const QString &path, qint64 limit, RegularFileRead &result);

// Where a save to path is to replace a regular file: path itself or, when path is a symbolic
// link, the file the links lead to (replaced there, so that the links stay), named from its
// folder's real path with no link left in it. Empty when nothing may be saved there: path or
// the end of its links is a device, FIFO, socket or folder, the links loop, or they end in a
// folder that does not exist. A name not taken yet, in a folder that exists, is a target.
QString regularFileSaveTarget(const QString &path);

// Whether a file is at path that this process may not read.
bool unreadableFileAt(const QString &path);

} // namespace zonvira
