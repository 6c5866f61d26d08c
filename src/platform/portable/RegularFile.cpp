// Regular files with Qt only. What it cannot do as POSIX does:
// - The kind of file is looked at by name before the open, never on what was opened: should a
//   FIFO take the name between the two, the open waits for a writer.
// - Links are followed with QFileInfo::symLinkTarget(), which folds a ".." in a link's text
//   against the link's own folder, where the system would walk it from wherever a linked folder
//   leads.
// - A name in a folder this process may not look into counts as no file (Missing), where POSIX
//   tells it apart as a file that may be there (NotReadable), and a save there fails only when
//   the new file cannot be made.

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

namespace zonvira {

namespace {

// More links than this in a row is a loop, or as good as one.
constexpr int kMaxLinkHops = 40;

} // namespace

QByteArray readRegularFile(const QString &path, qint64 limit, RegularFileRead &result)
{
    result = RegularFileRead::Missing;
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path))
            result = RegularFileRead::NotReadable;
        return QByteArray();
    }
    // A read error part way leaves what was read so far; the file still counts as not read.
    QByteArray bytes = file.read(limit);
    result = file.error() == QFileDevice::NoError ? RegularFileRead::Read
                                                  : RegularFileRead::NotReadable;
    return bytes;
}

QString regularFileSaveTarget(const QString &path)
{
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink(); ++hops) {
        if (hops >= kMaxLinkHops)
            return QString();
        info.setFile(info.symLinkTarget());
    }
    if (info.exists() && !info.isFile())
        return QString();
    const QString file = info.fileName();
    if (file.isEmpty() || file == u"." || file == u"..")
        return QString();
    // The file is named from its folder's real path, as on POSIX: nothing after this follows a
    // link.
    const QFileInfo folder(QFileInfo(info.absolutePath()).canonicalFilePath());
    if (folder.filePath().isEmpty() || !folder.isDir())
        return QString();
    QString target = folder.filePath();
    if (!target.endsWith(u'/'))
        target.append(u'/');
    return target + file;
}

bool unreadableFileAt(const QString &path)
{
    // Only a regular file is opened: opening a FIFO would wait for a writer.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return !file.open(QIODevice::ReadOnly);
}

} // namespace zonvira
