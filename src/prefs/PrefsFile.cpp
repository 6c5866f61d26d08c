#include "prefs/PrefsFile.h"

#include "text/LosslessUtf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zonvira {

namespace {

constexpr qsizetype kReservedIntsBytes = qsizetype{ 100 } * 4;
constexpr qsizetype kCountBytes = 4;
// An entry is at least its two length bytes.
constexpr qsizetype kMinEntryBytes = 2;

// Appends text as a length byte and its bytes, cut to the longest whole-character prefix that
// fits in kMaxPrefsTextBytes.
void appendText(QByteArray &out, const QString &text)
{
    const qsizetype lengthAt = out.size();
    out.append('\0');
    const qsizetype length = appendBytesFromText(out, text, kMaxPrefsTextBytes);
    out[lengthAt] = static_cast<char>(static_cast<unsigned char>(length));
}

// Walks the bytes front to back; every read checks what is left first.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    qsizetype remaining() const { return m_bytes.size() - m_pos; }

    bool skip(qsizetype count)
    {
        if (count > remaining())
            return false;
        m_pos += count;
        return true;
    }

    // The bytes of one length-prefixed text, or false when it is cut short.
    bool readText(QByteArrayView &text)
    {
        if (remaining() < 1)
            return false;
        const qsizetype length = static_cast<unsigned char>(m_bytes[m_pos]);
        if (length > remaining() - 1)
            return false;
        text = m_bytes.sliced(m_pos + 1, length);
        m_pos += 1 + length;
        return true;
    }

    bool skipText()
    {
        QByteArrayView ignored;
        return readText(ignored);
    }

    bool readLittleEndian32(qint32 &value)
    {
        if (remaining() < kCountBytes)
            return false;
        value = qFromLittleEndian<qint32>(m_bytes.data() + m_pos);
        m_pos += kCountBytes;
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

#ifdef Q_OS_UNIX

// Closes a file descriptor when it goes out of scope.
struct FdCloser
{
    void operator()(const int *fd) const { ::close(*fd); }
};

// A name that leads nowhere is no file; anything else that stops a look or an open means a file
// may well be there, unread.
LoadResult failedLook(int error)
{
    return error == ENOENT || error == ENOTDIR ? LoadResult::Missing : LoadResult::NotReadable;
}

QByteArray readRegularFile(const QString &path, qint64 limit, LoadResult &result)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file (or a link to one) holds prefs. Opening a FIFO would wait for a writer
    // and reading a device need never end, so anything else counts as no file at all.
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) != 0) {
        result = failedLook(errno);
        return QByteArray();
    }
    result = LoadResult::Missing;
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
    result = LoadResult::Loaded;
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
            result = LoadResult::NotReadable;
        if (got <= 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(got));
    }
    return bytes;
}

// More links than this in a row is a loop, or as good as one.
constexpr int kMaxLinkHops = 40;

// Where a save to path goes: path itself, or, when path is a symbolic link, the file at the end
// of the link, which is replaced there so that the link stays (a preferences file kept in a
// linked dotfiles folder goes on working). Empty when the save must not go ahead: the name or
// the link's end is a device, FIFO, socket or folder (replacing any of those would destroy it),
// the links loop, or a link ends in a folder that does not exist.
QString saveTarget(const QString &path)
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

// Whether a file is at target that this process may not read.
bool unreadableFileAt(const QString &target)
{
    const QByteArray name = QFile::encodeName(target);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno != ENOENT;
}

#else

QByteArray readRegularFile(const QString &path, qint64 limit, LoadResult &result)
{
    result = LoadResult::Missing;
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile file(path);
    result = LoadResult::NotReadable;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.read(limit);
    if (file.error() == QFileDevice::NoError)
        result = LoadResult::Loaded;
    return bytes;
}

QString saveTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QString();
    return path;
}

bool unreadableFileAt(const QString &target)
{
    QFile file(target);
    return file.exists() && !file.open(QIODevice::ReadOnly);
}

#endif

} // namespace

QByteArray encodePrefs(const StoredPrefs &prefs)
{
    const qsizetype entries
        = std::min<qsizetype>(prefs.inputNames.size(), std::numeric_limits<qint32>::max());

    QByteArray out;
    out.reserve(kReservedIntsBytes + 3 + kCountBytes + entries * 8);
    out.append(kReservedIntsBytes, '\0');
    appendText(out, QString()); // reserved text 1
    appendText(out, QString()); // reserved text 2
    appendText(out, prefs.outputName);

    char count[kCountBytes];
    qToLittleEndian<qint32>(static_cast<qint32>(entries), count);
    out.append(count, kCountBytes);

    for (qsizetype i = 0; i < entries; ++i) {
        appendText(out, prefs.inputNames.at(i));
        appendText(out, i < prefs.inputChannels.size() ? prefs.inputChannels.at(i) : QString());
    }
    return out;
}

StoredPrefs decodePrefs(QByteArrayView bytes)
{
    StoredPrefs prefs;
    Reader reader(bytes);

    QByteArrayView output;
    if (!reader.skip(kReservedIntsBytes) || !reader.skipText() || !reader.skipText()
        || !reader.readText(output))
        return prefs;
    prefs.outputName = textFromBytes(output);

    qint32 count = 0;
    if (!reader.readLittleEndian32(count) || count <= 0)
        return prefs;

    // The count is only a claim: never plan for more entries than the bytes left can hold.
    const qsizetype possible
        = std::min<qsizetype>({ count, reader.remaining() / kMinEntryBytes, kMaxPrefsEntries });
    prefs.inputNames.reserve(possible);
    prefs.inputChannels.reserve(possible);

    for (qsizetype i = 0; i < possible; ++i) {
        QByteArrayView name;
        QByteArrayView channels;
        if (!reader.readText(name) || !reader.readText(channels))
            break;
        prefs.inputNames.append(textFromBytes(name));
        prefs.inputChannels.append(textFromBytes(channels));
    }
    return prefs;
}

QString prefsFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/ZonviraPrefs");
}

StoredPrefs loadPrefsFile(const QString &path, LoadResult *result)
{
    LoadResult found = LoadResult::Missing;
    StoredPrefs prefs;
    if (!path.isEmpty())
        prefs = decodePrefs(readRegularFile(path, kPrefsFileReadLimit, found));
    if (result)
        *result = found;
    return prefs;
}

SaveResult savePrefsFile(const QString &path, const StoredPrefs &prefs)
{
    if (path.isEmpty())
        return SaveResult::NoLocation;

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return SaveResult::NotCreated;
    const QString target = saveTarget(path);
    if (target.isEmpty())
        return SaveResult::NotCreated;
    if (unreadableFileAt(target))
        return SaveResult::NotReadable;

    // QSaveFile writes to a new file in the same folder and only renames it over the old one in
    // commit(); until then, and on any failure, the old file is untouched. Writing in place as a
    // fallback would defeat that, so it stays off (its default).
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return SaveResult::NotCreated;

    // write() only fills Qt's buffer; the bytes reach the file in flush(). commit() goes on to
    // replace the old file even when that flush fails (seen with Qt 6.4 when the disk refuses
    // the data), so flush here and check it ourselves.
    const QByteArray bytes = encodePrefs(prefs);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return SaveResult::NotCreated;
    }
    if (!file.commit())
        return SaveResult::NotCreated;
    return SaveResult::Saved;
}

} // namespace zonvira
