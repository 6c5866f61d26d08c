#include "prefs/PrefsFile.h"

#include "platform/RegularFile.h"
#include "text/LosslessUtf8.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <limits>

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

// The load's answer for what the platform's read found.
LoadResult loadResultOf(RegularFileRead read)
{
    switch (read) {
    case RegularFileRead::Read:
        return LoadResult::Loaded;
    case RegularFileRead::Missing:
        return LoadResult::Missing;
    case RegularFileRead::NotReadable:
        break;
    }
    return LoadResult::NotReadable;
}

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
    RegularFileRead found = RegularFileRead::Missing;
    StoredPrefs prefs;
    if (!path.isEmpty())
        prefs = decodePrefs(readRegularFile(path, kPrefsFileReadLimit, found));
    if (result)
        *result = loadResultOf(found);
    return prefs;
}

SaveResult savePrefsFile(const QString &path, const StoredPrefs &prefs)
{
    return saveFileBytes(path, encodePrefs(prefs));
}

SaveResult saveFileBytes(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return SaveResult::NoLocation;

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return SaveResult::NotCreated;
    const QString target = regularFileSaveTarget(path);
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
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return SaveResult::NotCreated;
    }
    if (!file.commit())
        return SaveResult::NotCreated;
    return SaveResult::Saved;
}

} // namespace zonvira
