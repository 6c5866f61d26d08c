// Regular files on POSIX: a file's kind is looked at with stat(2) and looked at again on the
// descriptor once opened, and links are followed one by one with readlink(2), so that nothing
// but a regular file is ever opened or replaced, whatever else takes a name meanwhile.

#include "platform/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zonvira {

namespace {

// Closes a file descriptor when it goes out of scope.
struct FdCloser
{
    void operator()(const int *fd) const { ::close(*fd); }
};

// A name that leads nowhere is no file; anything else that stops a look or an open means a file
// may well be there, unread.
RegularFileRead failedLook(int error)
{
    return error == ENOENT || error == ENOTDIR ? RegularFileRead::Missing
                                               : RegularFileRead::NotReadable;
}

// More links than this in a row is a loop, or as good as one.
constexpr int kMaxLinkHops = 40;

} // namespace

QByteArray readRegularFile(const QString &path, qint64 limit, RegularFileRead &result)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file (or a link to one) is read. Opening a FIFO would wait for a writer
    // and reading a device need never end, so anything else counts as no file at all.
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0) {
        result = failedLook(errno);
        return QByteArray();
    }
    result = RegularFileRead::Missing;
    if (!S_ISREG(info.st_mode))
        return QByteArray();
    // Something else may take the name between the look and the open: O_NONBLOCK keeps the open
    // from waiting on a FIFO, and what was opened is checked again before a byte is read.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result = failedLook(errno);
        return QByteArray();
    }
    const std::unique_ptr<int, FdCloser> closer(&fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QByteArray();

    // A read error part way leaves what was read so far, which decodes like a file cut short;
    // the file still counts as not read.
    result = RegularFileRead::Read;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(std::clamp<qint64>(info.st_size, 0, limit)));
    char chunk[64 * 1024];
    while (bytes.size() < limit) {
        const auto wanted = static_cast<std::size_t>(
            std::min<qint64>(qint64{ sizeof chunk }, limit - bytes.size()));
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = RegularFileRead::NotReadable;
        if (got <= 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(got));
    }
    return bytes;
}

// A preferences file kept in a linked dotfiles folder goes on working: the file at the end of
// the link is replaced there, and the link stays.
QString regularFileSaveTarget(const QString &path)
{
    QByteArray current = QFile::encodeName(path);
    for (int hops = 0;; ++hops) {
        if (hops > kMaxLinkHops)
            return QString();
        struct stat info
        {
        };
        if (::lstat(current.constData(), &info) != 0) {
            if (errno != ENOENT)
                return QString();
            break; // nothing there yet: the save makes the file
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode))
                return QString();
            break;
        }
        QByteArray link(static_cast<qsizetype>(PATH_MAX) + 1, '\0');
        const ssize_t length
            = ::readlink(current.constData(), link.data(), static_cast<std::size_t>(link.size()));
        if (length <= 0 || length >= link.size())
            return QString();
        link.truncate(static_cast<qsizetype>(length));
        // A relative link is relative to the folder that holds it. Joined as text and left for
        // the system to walk, ".." in it goes where the system takes it.
        if (!link.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : current.left(slash + 1));
        }
        current = link;
    }

    // The file is named from its folder's real path, so that nothing after this, Qt included,
    // follows a link or folds a ".." of its own.
    const qsizetype slash = current.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".")
        : slash == 0                    ? QByteArray("/")
                                        : current.left(slash);
    const QByteArray file = current.mid(slash + 1);
    if (file.isEmpty() || file == "." || file == "..")
        return QString();
    const std::unique_ptr<char, decltype(&std::free)> realFolder(
        ::realpath(folder.constData(), nullptr), &std::free);
    if (!realFolder)
        return QString();
    QByteArray resolved(realFolder.get());
    if (!resolved.endsWith('/'))
        resolved.append('/');
    resolved.append(file);
    QString target = QFile::decodeName(resolved);
    // A name that does not survive the trip through QString would send the save elsewhere.
    if (QFile::encodeName(target) != resolved)
        return QString();
    return target;
}

bool unreadableFileAt(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno != ENOENT;
}

} // namespace zonvira
