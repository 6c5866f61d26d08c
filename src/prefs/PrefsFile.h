#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace zonvira {

// The preferences file, "ZonviraPrefs" in the user's configuration folder. Raw bytes, in order:
//   400 bytes   100 reserved 32-bit ints: written as zeros, ignored on reading
//   1+L bytes   reserved text (one length byte L, then L bytes): written empty, skipped
//   1+L bytes   reserved text: written empty, skipped
//   1+L bytes   output device name
//   4 bytes     entry count N, signed, little-endian on every platform
//   N entries   each an input device name text followed by its channel text
// Texts have no terminator. Their bytes are those PortMidi gave for a name: UTF-8 as a rule, but
// a byte that is not UTF-8 is kept as it is (see text/LosslessUtf8.h), so a name written at
// one start compares equal to the same device's name at the next. There is no signature, version
// or checksum.
//
// Reading trusts nothing in the file: it stops at the end of the data, never loops or allocates
// more than the bytes at hand can hold, and keeps every whole entry read before any damage.

// What the file carries. inputNames and inputChannels run in parallel.
struct StoredPrefs
{
    QString outputName;
    QStringList inputNames;
    QStringList inputChannels;

    bool operator==(const StoredPrefs &) const = default;
};

// Longest text the file can hold, in bytes; longer texts are cut at a character boundary.
inline constexpr qsizetype kMaxPrefsTextBytes = 255;

// loadPrefsFile reads at most this many bytes. A file for hundreds of devices takes a few
// kilobytes, and 1 MiB still holds 2,000 entries with texts of the longest kind; anything past it
// is treated like a file cut short.
inline constexpr qint64 kPrefsFileReadLimit = qint64(1) * 1024 * 1024;

// decodePrefs keeps at most this many entries and ignores any after them. Entries are ticked
// inputs: ALSA's sequencer cannot even have more than 192 clients of 254 ports each (48,768).
// Each entry costs its list slots and text objects, some hundred bytes, so together with the read
// limit this bounds what a load of any file holds to a few megabytes.
inline constexpr qsizetype kMaxPrefsEntries = qsizetype{ 1 } << 17;

// The file's bytes for prefs. Writes one entry per input name; a missing channel text is
// written empty, channel texts without a name are not written.
QByteArray encodePrefs(const StoredPrefs &prefs);

// Reads whatever it can from bytes; never fails. A field cut short is not taken: a damaged
// output name gives no output name and no entries, a damaged entry ends the list there.
// A count of zero or below gives no entries; bytes after the last entry, and entries after the
// first kMaxPrefsEntries, are ignored.
StoredPrefs decodePrefs(QByteArrayView bytes);

// <GenericConfigLocation>/ZonviraPrefs, or an empty string when there is no such location.
QString prefsFilePath();

enum class LoadResult {
    Loaded, // read (a damaged file gives what is whole in it)
    Missing, // no file there: the first start
    NotReadable, // a file is there but could not be read (permissions, an I/O error)
};

// The prefs in the file at path; empty prefs when it is missing or cannot be read, and `result`,
// when given, says which. Only a regular file, or a link to one, is read: a FIFO, socket, device
// or folder counts as no file, and the load never waits on one.
StoredPrefs loadPrefsFile(const QString &path, LoadResult *result = nullptr);

enum class SaveResult {
    Saved,
    NoLocation, // path is empty: the configuration folder is unknown
    NotCreated, // the folder or file could not be made or written; any previous file is kept
    NotReadable, // a file is there that cannot be read: it is kept, not replaced unseen
};

// Writes prefs to path, creating its folder if needed. The new file is written beside the old
// one and replaces it in one step, so a failure at any point leaves the previous file whole.
// When path is a symbolic link, the file it leads to is replaced and the link stays; a link to a
// name not taken yet, in a folder that exists, makes the file there. Only a regular file is ever
// replaced: when path, or where its link leads, is a device, FIFO, socket or folder, nothing is
// written and the answer is NotCreated. A file there that cannot be read holds a choice nobody
// has seen: it is left as it is and the answer is NotReadable.
SaveResult savePrefsFile(const QString &path, const StoredPrefs &prefs);
// Replaces the file at path with `bytes` as savePrefsFile does, for every file of ours: its
// folder made, a link's target replaced, never a FIFO or a device, at once or not at all.
SaveResult saveFileBytes(const QString &path, const QByteArray &bytes);

} // namespace zonvira
