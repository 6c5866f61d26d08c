/*
 * Checks a binary preferences file with Qt Test: 400 reserved bytes, two reserved texts, an output
 * name, a little-endian count, then pairs of input name and channel text, where a text is one
 * length byte followed by that many bytes. The first tests compare encodePrefs and decodePrefs
 * with bytes built by local helpers; the later ones run savePrefsFile and loadPrefsFile on real
 * files in temporary folders. PathRig puts files, links, FIFOs, sockets, folders or a device at
 * the path, and snapshot records the whole tree so that before and after can be compared. A _data
 * method supplies the rows which the test of the same name fetches, so column names and types must
 * agree in both. The umask, the file size limit and environment variables are process-wide, so the
 * tests that change them put them back.
 */
#include "HonouredPermissions.h"

#include "prefs/PrefsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using zonvira::StoredPrefs;

namespace zonvira {
// Readable failure messages for QCOMPARE on StoredPrefs.
char *toString(const StoredPrefs &prefs)
{
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of StoredPrefs. One input gives, for example: output "Synth", 1 entries ["Keys"
    // "1"].
    QString text = QStringLiteral("output \"%1\", %2 entries")
                       .arg(prefs.outputName)
                       .arg(prefs.inputNames.size());
    // The two lists are independent and tests pass unequal ones on purpose. Names {"A", "B"} with
    // channels {"1"} print as 2 entries (but 1 channel texts).
    if (prefs.inputChannels.size() != prefs.inputNames.size())
        text += QStringLiteral(" (but %1 channel texts)").arg(prefs.inputChannels.size());
    // The names set the number of pairs shown. A name without a channel text gets an empty one,
    // and surplus channel texts appear only in the count above.
    for (qsizetype i = 0; i < prefs.inputNames.size(); ++i) {
        text += QStringLiteral(" [\"%1\" \"%2\"]")
                    .arg(prefs.inputNames.at(i),
                         i < prefs.inputChannels.size() ? prefs.inputChannels.at(i) : QString());
    }
    // Qt Test releases the returned text with delete[], so it must come from qstrdup, which
    // allocates with new[], and not from strdup.
    return qstrdup(text.toUtf8().constData());
}
} // namespace zonvira

// Lets a StoredPrefs travel through QTest::addColumn and QFETCH. The macro specialises a Qt
// template and therefore stands outside any namespace, with the full type name.
Q_DECLARE_METATYPE(zonvira::StoredPrefs)

namespace {

// The file is built here byte by byte, independently of the code under test.
QByteArray text(const QByteArray &utf8)
{
    // The length has a single byte to go in: 256 would be stored as 0 and every field after it
    // would be misread.
    Q_ASSERT(utf8.size() <= 255);
    // The length is converted through unsigned char so that values above 127 keep their bit
    // pattern; 200 becomes the byte 0xC8. text("Out") gives 03 4F 75 74.
    return QByteArray(1, static_cast<char>(static_cast<unsigned char>(utf8.size()))) + utf8;
}

// A literal's bytes, embedded NULs included.
template<qsizetype N>
QByteArray raw(const char (&bytes)[N])
{
    // N counts the NUL that ends the literal, so it is left off. A QByteArray made from the bare
    // pointer would stop at the first NUL, and raw("\0" "\0") would be empty instead of two bytes.
    return QByteArray(bytes, N - 1);
}

QByteArray le32(qint32 value)
{
    // Shifting the unsigned value keeps negative numbers simple: -2 becomes 0xFFFFFFFE and is
    // written as FE FF FF FF.
    const auto bits = static_cast<quint32>(value);
    QByteArray out;
    // Lowest byte first, whatever the byte order of the machine: 258 is 0x102 and gives 02 01 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((bits >> shift) & 0xFF));
    return out;
}

QByteArray zeros(qsizetype count)
{
    return QByteArray(count, '\0');
}

// Reserved ints and both reserved texts, as we write them.
QByteArray cleanHead()
{
    // An empty text is its zero length byte alone, so the head takes 402 bytes and the output
    // name's length byte lands at offset 402.
    return zeros(400) + text("") + text("");
}

StoredPrefs prefs(const QString &output, const QStringList &names = {},
                  const QStringList &channels = {})
{
    // The lists are passed on as given, without evening out their lengths; some rows need a
    // channel text missing or one too many.
    return StoredPrefs{ output, names, channels };
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one here, so a caller has to compare
    // with bytes that are known not to be empty.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncating first removes the tail of a longer file. The QFile closes when the function
    // returns, so the caller finds the bytes in place.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence that breaks off at the end an error. With state kept, the decoder
    // would hold the odd bytes back for a next call and report nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Calling the decoder only returns a proxy; the work is done when that is converted to a
    // QString. Without this variable hasError would be asked before anything was decoded.
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// Sets or clears an environment variable for one scope.
class EnvGuard
{
public:
    // The old state is read in the initialisers, before the body changes the variable. When set is
    // false, value is ignored and the variable is removed.
    EnvGuard(const char *name, const QByteArray &value, bool set)
        : m_name(name)
        , m_hadValue(qEnvironmentVariableIsSet(name))
        , m_oldValue(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard()
    {
        // A variable that was set but empty has to come back as empty, not unset. The saved bytes
        // look the same in both cases, so the flag decides.
        if (m_hadValue)
            qputenv(m_name, m_oldValue);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the guard; string literals do.
    const char *m_name;
    bool m_hadValue;
    QByteArray m_oldValue;
};

// The obstacles that saveFailureKeepsPreviousFile puts in the way of a save. The first two are
// objects in the folder; the last is a process limit that applies only around the call.
enum class SaveFailure { ParentIsFile, TargetIsFolder, FileSizeLimit };

// What sits at the preferences path, config/ZonviraPrefs below a temporary folder. Links lead
// into a dotfiles folder beside config, as when configuration files are kept under version
// control and linked into place.
enum class AtPath {
    File,
    LinkToFile,
    RelativeLinkToFile,
    // Two links in a row: config/ZonviraPrefs leads to dotfiles/ZonviraPrefs, which leads to
    // dotfiles/real. A save has to reach the last one and leave both links alone.
    LinkToLinkToFile,
    // The link's folder exists but its end does not, so there is nothing to load, yet a save can
    // create the file there.
    LinkToFreeName,
    // Here the folder at the link's end is missing too, and the save is expected to fail rather
    // than make it.
    LinkIntoMissingFolder,
    LinkLoop,
    // Nobody has the other end open, so a plain blocking open for reading would wait without end.
    Fifo,
    FifoWithDataWaiting,
    Socket,
    Folder,
    LinkToFifo,
    LinkToSocket,
    LinkToFolder,
    // The one case whose setup may be refused for lack of privilege; the tests then skip the row
    // instead of failing it.
    LinkToDevice,
};

#ifdef Q_OS_UNIX

// Everything below a folder, one line per entry: its path, what it is and, for a regular file,
// every byte. Nothing but regular files is opened.
QStringList snapshot(const QString &folder, const QString &prefix = QString())
{
    QStringList lines;
    // QDir leaves out FIFOs, sockets, devices and links that lead nowhere unless System is given,
    // and dot files unless Hidden is; without them a stray temporary file or a lost FIFO could go
    // unseen. Sorting by name makes two snapshots comparable.
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + u'/' + name;
        // Nested entries carry their path from the root, as in dotfiles/notes.
        // saveOnlyOverARegularFile finds a line by this path and the colon and space after it, so
        // the format of the lines matters there.
        const QString shown = prefix + name;
        struct stat info
        {
        };
        // lstat describes a link itself. stat would follow it, so a link replaced by a regular
        // file with the same content would look unchanged.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            // An entry can vanish between the listing and this call; it still gets a line, so the
            // difference shows up in the comparison.
            lines.append(shown + QStringLiteral(": gone"));
        } else if (S_ISREG(info.st_mode)) {
            // Hex keeps the many NUL bytes of a preferences file readable in a failure message and
            // the whole content on one line.
            lines.append(shown + QStringLiteral(": file ")
                         + QString::fromLatin1(readAll(path).toHex()));
        } else if (S_ISLNK(info.st_mode)) {
            // symLinkTarget gives an absolute path, so a relative link and an absolute one to the
            // same place read alike.
            lines.append(shown + QStringLiteral(": link to ") + QFile::symLinkTarget(path));
        } else if (S_ISDIR(info.st_mode)) {
            lines.append(shown + QStringLiteral(": folder"));
            // Only real folders are entered, since the link branch comes first; a link to a folder
            // or a loop of links cannot lead the recursion astray.
            lines += snapshot(path, shown + u'/');
        } else if (S_ISFIFO(info.st_mode)) {
            lines.append(shown + QStringLiteral(": FIFO"));
        } else if (S_ISSOCK(info.st_mode)) {
            lines.append(shown + QStringLiteral(": socket"));
        } else if (S_ISCHR(info.st_mode)) {
            // The device numbers are part of the line so that a node swapped for another device
            // counts as a change.
            lines.append(shown
                         + QStringLiteral(": character device %1:%2")
                               .arg(major(info.st_rdev))
                               .arg(minor(info.st_rdev)));
        } else {
            lines.append(shown + QStringLiteral(": something else"));
        }
    }
    return lines;
}

// Builds one of the AtPath cases with oldBytes as the old content wherever there is a file, and
// keeps the ends of a FIFO open for as long as it lives.
class PathRig
{
public:
    PathRig()
    {
        // A constructor cannot report a test failure, so the outcome is kept and make turns it
        // into a message. Both folders are made here because every case uses one or both.
        m_valid = m_root.isValid() && QDir(m_root.path()).mkpath(QStringLiteral("config"))
            && QDir(m_root.path()).mkpath(QStringLiteral("dotfiles"));
    }
    ~PathRig()
    {
        // Runs before the members are destroyed, so the FIFO's ends are closed before m_root
        // removes the tree. A descriptor of -1 was never opened.
        for (int fd : { m_reader, m_writer }) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // A copied rig would close the same descriptors twice.
    PathRig(const PathRig &) = delete;
    PathRig &operator=(const PathRig &) = delete;

    QString root() const { return m_root.path(); }
    QString path() const { return file(QStringLiteral("config/ZonviraPrefs")); }
    QString file(const QString &relative) const { return m_root.filePath(relative); }

    // False, with the reason in m_failure, when the case cannot be made here.
    bool make(AtPath kind, const QByteArray &oldBytes)
    {
        // Each failing path below ends in false, which the callers turn into a skip or a failure
        // with the text from failure().
        if (!m_valid)
            return fail("no temporary folder");
        // The place the links lead to. Cases without a link leave this name free, and the snapshot
        // would show a save that wrote there by mistake.
        const QString dotfile = file(QStringLiteral("dotfiles/ZonviraPrefs"));
        // An unrelated file beside the link's end, which nothing may touch.
        if (!writeAll(file(QStringLiteral("dotfiles/notes")), oldBytes))
            return fail("cannot write dotfiles/notes");
        // The switch has no default, so a compiler can warn about an AtPath value that lacks a
        // case; a value outside the enum falls through to the last line.
        switch (kind) {
        case AtPath::File:
            // fail returns false, so the expression stays false and the reason is noted in the
            // same step.
            return writeAll(path(), oldBytes) || fail("cannot write the file");
        case AtPath::LinkToFile:
            // The link holds the full path of its target. The next case reaches the same file
            // through a relative one.
            return (writeAll(dotfile, oldBytes) && link(dotfile)) || fail("cannot link");
        case AtPath::RelativeLinkToFile:
            // A relative target is resolved from the folder of the link, config, and not from the
            // working directory, hence the step up. Code that opened the target text as it stands
            // would look in the wrong place.
            return (writeAll(dotfile, oldBytes) && link(QStringLiteral("../dotfiles/ZonviraPrefs")))
                || fail("cannot link");
        case AtPath::LinkToLinkToFile:
            // The inner link sits in dotfiles, so its target real means dotfiles/real. Resolving
            // it against config would miss the file.
            return (writeAll(file(QStringLiteral("dotfiles/real")), oldBytes)
                    && QFile::link(QStringLiteral("real"), dotfile)
                    && link(QStringLiteral("../dotfiles/ZonviraPrefs")))
                || fail("cannot link");
        case AtPath::LinkToFreeName:
            // The target is deliberately not written, so the link dangles although its folder
            // exists.
            return link(QStringLiteral("../dotfiles/ZonviraPrefs")) || fail("cannot link");
        case AtPath::LinkIntoMissingFolder:
            return link(QStringLiteral("../nowhere/ZonviraPrefs")) || fail("cannot link");
        case AtPath::LinkLoop:
            // ZonviraPrefs leads to loop and loop back to ZonviraPrefs, so resolving the path
            // never reaches an object and the system gives up with an error.
            return (link(QStringLiteral("loop"))
                    && QFile::link(QStringLiteral("ZonviraPrefs"),
                                   file(QStringLiteral("config/loop"))))
                || fail("cannot link");
        case AtPath::Fifo:
            return makeFifo(path());
        case AtPath::FifoWithDataWaiting:
            // The helpers note their own reasons for failing. The order matters, as the FIFO must
            // exist before its ends can be opened.
            return makeFifo(path()) && fillFifo(path(), oldBytes);
        case AtPath::Socket:
            return makeSocket(path());
        case AtPath::Folder:
            // The file inside makes the folder one that is not empty, and the snapshot would show
            // if a save had removed or replaced it.
            return (QDir().mkpath(path())
                    && writeAll(file(QStringLiteral("config/ZonviraPrefs/inside")), oldBytes))
                || fail("cannot make the folder");
        case AtPath::LinkToFifo:
            return makeFifo(dotfile) && link(dotfile);
        case AtPath::LinkToSocket:
            return makeSocket(dotfile) && link(dotfile);
        case AtPath::LinkToFolder:
            return (QDir().mkpath(dotfile) && link(dotfile)) || fail("cannot make the folder");
        case AtPath::LinkToDevice:
            // A node like /dev/null, made in the temporary folder: should the save replace it,
            // nothing of the system is lost. Making it needs root.
            if (::mknod(QFile::encodeName(dotfile).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                return fail("making a device node needs root");
            return link(dotfile) || fail("cannot link");
        }
        return fail("unknown case");
    }

    // The bytes waiting in the FIFO, read without waiting.
    QByteArray fifoData() const
    {
        QByteArray data;
        char chunk[4096];
        ssize_t got = 0;
        // Reading takes the bytes out, so a second call returns nothing. With the writer still
        // open, an empty FIFO makes the non-blocking read return -1, which ends the loop. In cases
        // without an open FIFO m_reader is -1 and the result is empty.
        while (m_reader >= 0 && (got = ::read(m_reader, chunk, sizeof chunk)) > 0)
            data.append(chunk, static_cast<qsizetype>(got));
        return data;
    }

    // Empty until something fails; afterwards it points to a string literal, so the text stays
    // valid even when the rig is gone.
    const char *failure() const { return m_failure; }

private:
    bool fail(const char *why)
    {
        m_failure = why;
        return false;
    }
    // QFile::link takes the target first and the new link second. The link is made at the
    // preferences path itself.
    bool link(const QString &target) { return QFile::link(target, path()); }
    bool makeFifo(const QString &where)
    {
        return ::mkfifo(QFile::encodeName(where).constData(), 0600) == 0 || fail("mkfifo failed");
    }
    // A reader and a writer stay open and the bytes wait in the FIFO: reading it would give
    // them, opening it would not wait.
    bool fillFifo(const QString &where, const QByteArray &bytes)
    {
        const QByteArray name = QFile::encodeName(where);
        // The reader has to come first: a non-blocking open for writing fails with ENXIO while no
        // reader exists, whereas a non-blocking open for reading succeeds at once.
        m_reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_reader < 0 || m_writer < 0)
            return fail("cannot open the FIFO");
        // The encoded old preferences take 427 bytes, which is within what a pipe accepts in one
        // piece, so a short count means that the setup failed and not that more writing is needed.
        return ::write(m_writer, bytes.constData(), static_cast<std::size_t>(bytes.size()))
            == bytes.size()
            || fail("cannot fill the FIFO");
    }
    bool makeSocket(const QString &where)
    {
        const QByteArray name = QFile::encodeName(where);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte of sun_path is kept for the terminating NUL, which is already there because the
        // structure starts zeroed. A name exactly as long as the array is therefore refused.
        if (static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            return fail("socket path too long");
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return fail("no socket");
        // bind is what creates the socket's entry in the folder. The result is kept so that the
        // descriptor is closed on success and failure alike.
        const bool bound
            = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd); // the socket's name stays in the folder
        return bound || fail("cannot bind the socket");
    }

    // Removes the temporary tree when the rig is destroyed, after the destructor's body has closed
    // the descriptors.
    QTemporaryDir m_root;
    bool m_valid = false;
    int m_reader = -1;
    int m_writer = -1;
    const char *m_failure = "";
};

#endif

} // namespace

// These make the two enums usable as column types in the data tables. They are written at global
// scope because the enums' unnamed namespace is visible there.
Q_DECLARE_METATYPE(SaveFailure)
Q_DECLARE_METATYPE(AtPath)

class PrefsFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared. A slot ending in _data is not
    // a test of its own: it runs before its namesake, which is then called once for each row.
    void encodeExactBytes_data();
    void encodeExactBytes();
    void encodeCutsLongTextAtCharacterBoundary_data();
    void encodeCutsLongTextAtCharacterBoundary();
    void encodeCountIsLittleEndian_data();
    void encodeCountIsLittleEndian();
    void roundTrip_data();
    void roundTrip();
    void reservedFieldsAreIgnored_data();
    void reservedFieldsAreIgnored();
    void countZeroOrNegativeLoadsNoEntries_data();
    void countZeroOrNegativeLoadsNoEntries();
    void damagedFileKeepsWholeEntries_data();
    void damagedFileKeepsWholeEntries();

    void saveThenLoad_data();
    void saveThenLoad();
    void saveReplacesLongerFileEntirely();
    void saveKeepsPermissions_data();
    void saveKeepsPermissions();
    void loadWithoutUsableFileGivesEmptyPrefs_data();
    void loadWithoutUsableFileGivesEmptyPrefs();
    void unreadableFileIsNeverReplaced();
    void loadStopsAtReadLimit();
    void saveWithoutLocation();
    void saveFailureKeepsPreviousFile_data();
    void saveFailureKeepsPreviousFile();
    void prefsFilePathFollowsConfigFolder_data();
    void prefsFilePathFollowsConfigFolder();

    // Qt Test looks up the table by the slot's name, so two tests that share one table each need a
    // forwarding slot.
    void loadOnlyFromARegularFile_data() { objectsAtThePath(); }
    void loadOnlyFromARegularFile();
    void saveOnlyOverARegularFile_data() { objectsAtThePath(); }
    void saveOnlyOverARegularFile();
    void loadIsBounded_data();
    void loadIsBounded();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();

private:
    // Kept out of the slots, as Qt Test would otherwise run it as a test.
    static void objectsAtThePath();
};

void PrefsFileTest::encodeExactBytes_data()
{
    QTest::addColumn<StoredPrefs>("input");
    QTest::addColumn<QByteArray>("expected");
    // The size is counted by hand, separately from the literal, to catch a slip in the escapes.
    // With nothing set it is 400 reserved bytes, three empty texts and four count bytes: 407.
    QTest::addColumn<int>("expectedSize");

    // One literal piece per field.
    // clang-format off
    QTest::newRow("nothing set")
        << StoredPrefs()
        << zeros(400) + raw("\0" "\0" "\0" "\0\0\0\0")
        << 407;
    // After the 402 bytes of the head come 6 for Synth, 4 for the count, 5 for Keys and 1 for the
    // empty channel text: 418.
    QTest::newRow("output and one input without channels")
        << prefs("Synth", {"Keys"}, {""})
        << zeros(400) + raw("\0" "\0" "\x05Synth" "\x01\0\0\0" "\x04Keys" "\0")
        << 418;
    // Length bytes stand in literals of their own where a hex digit follows: \x takes as many
    // digits as it finds, so \x01A would be the single byte 0x1A.
    QTest::newRow("two inputs with channel texts")
        << prefs("Out", {"A", "Pads"}, {"1", "2-4 10"})
        << zeros(400) + raw("\0" "\0" "\x03Out" "\x02\0\0\0"
                            "\x01" "A" "\x01" "1" "\x04Pads" "\x06" "2-4 10")
        << 426;
    // The length byte counts bytes, not characters: one letter gives 2 here and the euro sign
    // gives 3.
    QTest::newRow("non-ASCII text is written as UTF-8")
        << prefs(QString::fromUtf8("Ü"), {QString::fromUtf8("€")}, {""})
        << zeros(400) + raw("\0" "\0" "\x02\xC3\x9C" "\x01\0\0\0" "\x03\xE2\x82\xAC" "\0")
        << 414;
    // The names decide how many entries there are. The second one has no channel text, and a zero
    // length byte still has to be written or the pairs would fall out of step.
    QTest::newRow("missing channel text is written empty")
        << prefs("", {"A", "B"}, {"1"})
        << zeros(400) + raw("\0" "\0" "\0" "\x02\0\0\0" "\x01" "A" "\x01" "1" "\x01" "B" "\0")
        << 414;
    // The count is 1 because there is one name; the second channel text has nowhere to go and
    // leaves no trace in the file.
    QTest::newRow("channel text without a name is not written")
        << prefs("", {"A"}, {"1", "2"})
        << zeros(400) + raw("\0" "\0" "\0" "\x01\0\0\0" "\x01" "A" "\x01" "1")
        << 411;
    // clang-format on
}

void PrefsFileTest::encodeExactBytes()
{
    QFETCH(StoredPrefs, input);
    QFETCH(QByteArray, expected);
    QFETCH(int, expectedSize);

    QCOMPARE(expected.size(), qsizetype(expectedSize)); // guards the table itself
    QCOMPARE(zonvira::encodePrefs(input), expected);
}

void PrefsFileTest::encodeCutsLongTextAtCharacterBoundary_data()
{
    QTest::addColumn<StoredPrefs>("input");
    QTest::addColumn<QString>("longText");
    QTest::addColumn<int>("offset"); // where the text's length byte is written
    QTest::addColumn<int>("expectedBytes");

    const QString euro = QString::fromUtf8("€"); // 3 bytes
    const QString eAcute = QString::fromUtf8("é"); // 2 bytes
    // Two UTF-16 units in a QString but four bytes in UTF-8. A cut made by counting units could
    // split the pair.
    const QString piano = QString::fromUtf8("\xF0\x9F\x8E\xB9"); // 4 bytes, a surrogate pair

    // Each of these puts the long text into one field and leaves the fields before it empty, so
    // the position of its length byte is fixed.
    const auto asOutput = [](const QString &t) { return prefs(t); };
    const auto asName = [](const QString &t) { return prefs("", { t }, { "" }); };
    const auto asChannels = [](const QString &t) { return prefs("", { "" }, { t }); };
    // 402 follows 400 reserved bytes and two empty texts. 407 adds an empty output name and the
    // four count bytes, and 408 adds an empty input name. The test tells the fields apart by these
    // numbers, so both places have to change together.
    constexpr int outputAt = 402;
    constexpr int nameAt = 407;
    constexpr int channelsAt = 408;

    const QString ascii300(300, QLatin1Char('x'));
    QTest::newRow("ASCII output name") << asOutput(ascii300) << ascii300 << outputAt << 255;
    // The longest text that fits: a limit that is off by one would shorten it to 254.
    const QString ascii255(255, QLatin1Char('y'));
    QTest::newRow("exactly 255 bytes is not cut") << asName(ascii255) << ascii255 << nameAt << 255;
    // 127 characters take 254 bytes; byte 255 would be the first half of the next one, so it is
    // dropped.
    const QString twoByte = eAcute.repeated(200);
    QTest::newRow("2-byte characters") << asName(twoByte) << twoByte << nameAt << 254;
    // 85 characters take exactly 255 bytes, so nothing is lost to rounding.
    const QString threeByte = euro.repeated(100);
    QTest::newRow("3-byte characters ending on 255")
        << asChannels(threeByte) << threeByte << channelsAt << 255;
    // One byte and 84 characters of three make 253. Another character would end at 256.
    const QString shiftedThree = QLatin1String("a") + euro.repeated(100);
    QTest::newRow("3-byte characters after one ASCII")
        << asOutput(shiftedThree) << shiftedThree << outputAt << 253;
    // 63 characters of four bytes make 252, the furthest the cut can fall below the limit.
    const QString fourByte = piano.repeated(70);
    QTest::newRow("4-byte characters") << asName(fourByte) << fourByte << nameAt << 252;
    // Two bytes and 63 characters of four make 254.
    const QString shiftedFour = QLatin1String("ab") + piano.repeated(70);
    QTest::newRow("4-byte characters after two ASCII")
        << asChannels(shiftedFour) << shiftedFour << channelsAt << 254;
}

void PrefsFileTest::encodeCutsLongTextAtCharacterBoundary()
{
    QFETCH(StoredPrefs, input);
    QFETCH(QString, longText);
    QFETCH(int, offset);
    QFETCH(int, expectedBytes);

    const QByteArray bytes = zonvira::encodePrefs(input);
    // The next line indexes at offset, which has to lie inside the array.
    QVERIFY(bytes.size() > offset);
    // char may be signed, and a length of 255 would then compare as -1 without the conversion.
    QCOMPARE(int(static_cast<unsigned char>(bytes.at(offset))), expectedBytes);
    const QByteArray written = bytes.mid(offset + 1, expectedBytes);
    // The text must be a plain prefix of the full UTF-8 form, with no mark put in place of what
    // was cut.
    QCOMPARE(written, longText.toUtf8().left(expectedBytes));
    QVERIFY(isValidUtf8(written));

    // The rest of the file is where it should be: the cut text takes exactly its length.
    const StoredPrefs decoded = zonvira::decodePrefs(bytes);
    QCOMPARE(decoded.inputNames.size(), input.inputNames.size());
    // Chooses the field that the row filled. value(0) gives an empty text when the list is too
    // short, so the comparison fails instead of the access.
    const QString readBack = offset == 402 ? decoded.outputName
        : offset == 407                    ? decoded.inputNames.value(0)
                                           : decoded.inputChannels.value(0);
    // An empty text would pass this check as well; only together with the size below does it show
    // that the right part came back.
    QVERIFY(longText.startsWith(readBack));
    QCOMPARE(readBack.toUtf8().size(), qsizetype(expectedBytes));
}

void PrefsFileTest::encodeCountIsLittleEndian_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QByteArray>("countBytes");

    // The length of 4 is given because the literals contain NULs. 70000 is 0x11170, stored as 70
    // 11 01 00, so three of the four bytes matter.
    QTest::newRow("1") << 1 << QByteArray("\x01\0\0\0", 4);
    QTest::newRow("258") << 258 << QByteArray("\x02\x01\0\0", 4);
    QTest::newRow("70000") << 70000 << QByteArray("\x70\x11\x01\0", 4);
}

void PrefsFileTest::encodeCountIsLittleEndian()
{
    QFETCH(int, entries);
    QFETCH(QByteArray, countBytes);

    StoredPrefs input;
    for (int i = 0; i < entries; ++i) {
        // Empty texts keep an entry at two bytes, so even 70000 entries stay small.
        input.inputNames.append(QString());
        input.inputChannels.append(QString());
    }
    const QByteArray bytes = zonvira::encodePrefs(input);
    // 407 bytes are there without entries, and each entry adds two length bytes: 70000 entries
    // give 140407.
    QCOMPARE(bytes.size(), qsizetype(407 + 2 * entries));
    // The count follows the empty output name, whose length byte is at 402.
    QCOMPARE(bytes.mid(403, 4), countBytes);
    // Decoding as well shows that all four bytes are read in the same order, not just written so.
    QCOMPARE(zonvira::decodePrefs(bytes).inputNames.size(), qsizetype(entries));
}

void PrefsFileTest::roundTrip_data()
{
    QTest::addColumn<StoredPrefs>("input");

    QTest::newRow("empty") << StoredPrefs();
    QTest::newRow("output only") << prefs("IAC Driver Bus 1");
    QTest::newRow("inputs only") << prefs("", { "Keys", "Pads" }, { "1", "10" });
    QTest::newRow("typical") << prefs("Synth", { "Keys", "Pads", "Drums" }, { "1-16", "", "10" });
    QTest::newRow("non-ASCII") << prefs(QString::fromUtf8("Größe €"),
                                        { QString::fromUtf8("鍵盤 \xF0\x9F\x8E\xB9") },
                                        { QString::fromUtf8("①") });
    QTest::newRow("empty names") << prefs("", { "", "" }, { "", "" });
    // Texts are measured by their length byte, so a NUL inside does not end one. The character
    // 0xFF becomes two bytes in UTF-8.
    QTest::newRow("control characters and NUL")
        << prefs(QString(QChar(0)) + "x", { QStringLiteral("a\nb\tc") }, { QString(QChar(0xFF)) });
    // All three fields are at the longest length that is not cut; the euro sign 85 times is 255
    // bytes.
    QTest::newRow("255-byte texts")
        << prefs(QString(255, QLatin1Char('o')), { QString(255, QLatin1Char('n')) },
                 { QString::fromUtf8("€").repeated(85) });
}

void PrefsFileTest::roundTrip()
{
    QFETCH(StoredPrefs, input);

    const QByteArray bytes = zonvira::encodePrefs(input);
    const StoredPrefs decoded = zonvira::decodePrefs(bytes);
    QCOMPARE(decoded, input);
    // Encoding the decoded value again has to give the same bytes, which shows that nothing is
    // lost or reordered on the way.
    QCOMPARE(zonvira::encodePrefs(decoded), bytes);
}

void PrefsFileTest::reservedFieldsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("reservedInts");
    QTest::addColumn<QByteArray>("reserved1");
    QTest::addColumn<QByteArray>("reserved2");

    QByteArray pattern;
    // The values wrap within a byte: i = 37 gives 260, which is stored as 4. Neighbouring bytes
    // differ, so a reserved byte taken for a real field would be noticed.
    for (int i = 0; i < 400; ++i)
        pattern.append(static_cast<char>(i * 7 + 1));
    // These bytes are not valid UTF-8, so the reserved texts also have to be passed over without
    // depending on what they contain.
    const QByteArray longest(255, '\xFF');

    QTest::newRow("all as we write them") << zeros(400) << QByteArray() << QByteArray();
    QTest::newRow("ints set") << pattern << QByteArray() << QByteArray();
    QTest::newRow("first text one byte") << zeros(400) << QByteArray("z") << QByteArray();
    QTest::newRow("first text 255 bytes") << zeros(400) << longest << QByteArray();
    QTest::newRow("second text 255 bytes") << zeros(400) << QByteArray() << longest;
    // The length of 3 is explicit because of the NUL in the middle. Stopping there would shift
    // everything that follows.
    QTest::newRow("everything set") << pattern << QByteArray("\x03\0\x01", 3) << longest;
}

void PrefsFileTest::reservedFieldsAreIgnored()
{
    QFETCH(QByteArray, reservedInts);
    QFETCH(QByteArray, reserved1);
    QFETCH(QByteArray, reserved2);

    const QByteArray body
        = text("Out") + le32(2) + text("In A") + text("1") + text("In B") + text("2 3");
    // The fields move with the reserved texts. With 255 bytes in the second one the output name
    // starts at 657 instead of 402, so the decoder has to step over each length and cannot use
    // fixed offsets.
    const QByteArray bytes = reservedInts + text(reserved1) + text(reserved2) + body;
    const QByteArray clean = cleanHead() + body;

    const StoredPrefs decoded = zonvira::decodePrefs(bytes);
    QCOMPARE(decoded, prefs("Out", { "In A", "In B" }, { "1", "2 3" }));
    // Written back, the reserved fields are as we write them and the rest is unchanged.
    QCOMPARE(zonvira::encodePrefs(decoded), clean);
}

void PrefsFileTest::countZeroOrNegativeLoadsNoEntries_data()
{
    QTest::addColumn<qint32>("count");

    QTest::newRow("0") << 0;
    // Read as unsigned, -1 would be 4294967295, and the entry that follows would be loaded.
    QTest::newRow("-1") << -1;
    QTest::newRow("-2") << -2;
    // This value has no positive counterpart in 32 bits, so code that negated it or took its
    // absolute value would go wrong.
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min();
}

void PrefsFileTest::countZeroOrNegativeLoadsNoEntries()
{
    QFETCH(qint32, count);

    // Entries follow anyway; the count decides.
    const QByteArray bytes = cleanHead() + text("Out") + le32(count) + text("In A") + text("1");
    // The output name comes before the count and is kept even when the count is nonsense.
    QCOMPARE(zonvira::decodePrefs(bytes), prefs("Out"));
}

void PrefsFileTest::damagedFileKeepsWholeEntries_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<StoredPrefs>("expected");

    // A sound file with non-empty reserved texts, noting where each field starts.
    QByteArray full = zeros(400);
    // The fields start at 400, 403, 407, 411, 415, 420, 422 and 427, and the file ends at 431.
    // Recording the offsets while building lets the rows below cut at a field's edge or inside it
    // without fixed numbers.
    const qsizetype atReserved1 = full.size();
    full += text("r1");
    const qsizetype atReserved2 = full.size();
    full += text("r22");
    const qsizetype atOutput = full.size();
    full += text("Out");
    const qsizetype atCount = full.size();
    full += le32(2);
    const qsizetype atName1 = full.size();
    full += text("In A");
    const qsizetype atChannels1 = full.size();
    full += text("1");
    const qsizetype atName2 = full.size();
    full += text("In B");
    const qsizetype atChannels2 = full.size();
    full += text("2 3");

    // The four possible outcomes. The output name counts only when it is whole, and an entry only
    // when both of its texts are.
    const StoredPrefs none;
    const StoredPrefs outputOnly = prefs("Out");
    const StoredPrefs first = prefs("Out", { "In A" }, { "1" });
    const StoredPrefs both = prefs("Out", { "In A", "In B" }, { "1", "2 3" });

    QTest::newRow("empty file") << QByteArray() << none;
    QTest::newRow("mid reserved ints") << full.left(200) << none;
    QTest::newRow("after reserved ints") << full.left(atReserved1) << none;
    QTest::newRow("mid first reserved text") << full.left(atReserved1 + 2) << none;
    QTest::newRow("after first reserved text") << full.left(atReserved2) << none;
    QTest::newRow("mid second reserved text") << full.left(atReserved2 + 1) << none;
    QTest::newRow("after second reserved text") << full.left(atOutput) << none;
    // The length byte promises three bytes and none follow. That is a damaged text, not an empty
    // name to be kept.
    QTest::newRow("after output length byte") << full.left(atOutput + 1) << none;
    QTest::newRow("mid output name") << full.left(atOutput + 3) << none;
    QTest::newRow("after output name") << full.left(atCount) << outputOnly;
    // Two of the count's four bytes are no count, so no entries are read, while the output name
    // before it stands.
    QTest::newRow("mid count") << full.left(atCount + 2) << outputOnly;
    QTest::newRow("after count") << full.left(atName1) << outputOnly;
    QTest::newRow("mid first name") << full.left(atName1 + 3) << outputOnly;
    // A name without its channel text is dropped, so the two lists stay equally long.
    QTest::newRow("after first name") << full.left(atChannels1) << outputOnly;
    QTest::newRow("after first channels length byte") << full.left(atChannels1 + 1) << outputOnly;
    QTest::newRow("after first entry") << full.left(atName2) << first;
    QTest::newRow("mid second name") << full.left(atName2 + 2) << first;
    QTest::newRow("after second name") << full.left(atChannels2) << first;
    QTest::newRow("mid second channels") << full.left(full.size() - 1) << first;
    // The uncut file shows that the rows above lose entries because of the cut and not for some
    // other reason.
    QTest::newRow("whole file") << full << both;

    const QByteArray head = cleanHead() + text("Out");
    // 0xC8 promises 200 bytes where three are left. The text is not shortened to fit.
    QTest::newRow("output length byte past the end") << cleanHead() + "\xC8" + "Out" << none;
    // Seven bytes follow a count of two thousand million. The bytes present have to decide, and
    // memory set aside by the count alone would be far too much.
    QTest::newRow("huge count, one entry present")
        << head + le32(2000000000) + text("In A") + text("1") << first;
    // The largest count also overflows 32-bit arithmetic such as count times two.
    QTest::newRow("largest count, no entries")
        << head + le32(std::numeric_limits<qint32>::max()) << outputOnly;
    // The odd zero byte reads as an empty name, but no channel text follows, so it adds no entry.
    QTest::newRow("largest count, odd byte left") << head + le32(std::numeric_limits<qint32>::max())
            + text("In A") + text("1") + zeros(1) << first;
    // 255 bytes are promised and ten are there, so reading stops after the first entry.
    QTest::newRow("name length byte past the end")
        << head + le32(2) + text("In A") + text("1") + "\xFF" + "0123456789" << first;
    // The second name is whole, but its channel text is not, so the pair is dropped together.
    QTest::newRow("channels length byte past the end")
        << head + le32(2) + text("In A") + text("1") + text("In B") + "\xFF" << first;
    QTest::newRow("count one more than present")
        << head + le32(3) + text("In A") + text("1") + text("In B") + text("2 3") << both;
    // Here the count is the lower bound: one entry is announced, and the second is left unread
    // although it is whole.
    QTest::newRow("bytes after the last entry are ignored")
        << head + le32(1) + text("In A") + text("1") + text("In B") + text("2 3") << first;

    // Entries of the smallest size fill the remaining bytes exactly: all of them count.
    QTest::newRow("count equal to half the bytes left")
        << head + le32(5) + zeros(10) << prefs("Out", QStringList(5), QStringList(5));
    // Six entries need at least twelve bytes and ten are left. The five whole ones are kept; a
    // count that is too high does not void them.
    QTest::newRow("count one over half the bytes left")
        << head + le32(6) + zeros(10) << prefs("Out", QStringList(5), QStringList(5));
}

void PrefsFileTest::damagedFileKeepsWholeEntries()
{
    QFETCH(QByteArray, bytes);
    QFETCH(StoredPrefs, expected);

    QCOMPARE(zonvira::decodePrefs(bytes), expected);
}

void PrefsFileTest::saveThenLoad_data()
{
    QTest::addColumn<StoredPrefs>("input");

    QTest::newRow("empty") << StoredPrefs();
    QTest::newRow("typical") << prefs("Synth", { "Keys", "Pads" }, { "1-16", "10" });
    QTest::newRow("non-ASCII") << prefs(QString::fromUtf8("Größe"), { QString::fromUtf8("鍵盤") },
                                        { "" });
}

void PrefsFileTest::saveThenLoad()
{
    QFETCH(StoredPrefs, input);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folders do not exist yet: saving makes them.
    const QString path = dir.filePath(QStringLiteral("a/b/ZonviraPrefs"));
    // Makes sure that the folders really are missing, as the save would otherwise prove less than
    // it should.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));

    QCOMPARE(zonvira::savePrefsFile(path, input), zonvira::SaveResult::Saved);
    // Comparing the bytes first separates a wrong save from a wrong load.
    QCOMPARE(readAll(path), zonvira::encodePrefs(input));
    QCOMPARE(zonvira::loadPrefsFile(path), input);
    // Nothing else is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{ "ZonviraPrefs" });
}

void PrefsFileTest::saveReplacesLongerFileEntirely()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZonviraPrefs"));

    const StoredPrefs longer
        = prefs("A long output name", { "One", "Two", "Three" }, { "1", "2", "3" });
    // This one encodes to 412 bytes and the longer one to 445.
    const StoredPrefs shorter = prefs("B", { "X" }, { "9" });
    QCOMPARE(zonvira::savePrefsFile(path, longer), zonvira::SaveResult::Saved);
    QCOMPARE(zonvira::savePrefsFile(path, shorter), zonvira::SaveResult::Saved);

    // Writing over the old file in place would leave 33 old bytes at the end. Loading ignores
    // bytes after the last entry, so only this comparison of the bytes would show them.
    QCOMPARE(readAll(path), zonvira::encodePrefs(shorter));
    QCOMPARE(zonvira::loadPrefsFile(path), shorter);
}

void PrefsFileTest::saveKeepsPermissions_data()
{
    QTest::addColumn<int>("mask"); // the umask during the save
    QTest::addColumn<int>("oldMode"); // -1: no file there yet
    QTest::addColumn<bool>("throughLink"); // the path is a link to the file
    QTest::addColumn<int>("newMode");

    // A new file is made as any program makes one; a file there keeps the mode it was given,
    // whatever the umask says, so that a choice kept private stays private.
    QTest::newRow("new file, umask 022") << 022 << -1 << false << 0644;
    QTest::newRow("new file, umask 077") << 077 << -1 << false << 0600;
    // A new file gets 0666 with the umask's bits removed: 027 leaves 0640. The link leads to a
    // name that is still free.
    QTest::newRow("new file through a link, umask 027") << 027 << -1 << true << 0640;
    QTest::newRow("0600 kept") << 022 << 0600 << false << 0600;
    QTest::newRow("0640 kept") << 022 << 0640 << false << 0640;
    // Creating a file under umask 022 would give 0644, so the old mode has to be set explicitly
    // for this row to pass.
    QTest::newRow("0666 kept past the umask") << 022 << 0666 << false << 0666;
    // The umask 077 would take away the last digit, so again only a mode set on purpose survives.
    QTest::newRow("0604 kept") << 077 << 0604 << false << 0604;
    QTest::newRow("0600 kept through a link") << 022 << 0600 << true << 0600;
}

void PrefsFileTest::saveKeepsPermissions()
{
#ifdef Q_OS_UNIX
    QFETCH(int, mask);
    QFETCH(int, oldMode);
    QFETCH(bool, throughLink);
    QFETCH(int, newMode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("dotfiles/ZonviraPrefs"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dotfiles"))));
    // The same file is saved either under its own path or through the link, and the checks below
    // look at the file itself in both cases.
    const QString path = throughLink ? dir.filePath(QStringLiteral("ZonviraPrefs")) : file;
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("dotfiles/ZonviraPrefs"), path));
    if (oldMode >= 0) {
        QVERIFY(writeAll(file, zonvira::encodePrefs(prefs("Old"))));
        // The mode is set after writing because the file's creation is subject to the umask of the
        // test run.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), static_cast<mode_t>(oldMode)), 0);
    }

    const StoredPrefs saved = prefs("Synth", { "Keys", "Pads" }, { "1", "10" });
    // The umask belongs to the whole process. It is put back before any check, since a failing
    // QCOMPARE leaves the function at once and would pass the changed mask on to later tests.
    const mode_t previousMask = ::umask(static_cast<mode_t>(mask));
    const zonvira::SaveResult result = zonvira::savePrefsFile(path, saved);
    ::umask(previousMask);
    QCOMPARE(result, zonvira::SaveResult::Saved);

    struct stat info
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so an extra bit would show as well.
    QCOMPARE(int(info.st_mode & 07777), newMode);
    // The path must still be a link to the same file; a save that renamed a new file over the path
    // would have replaced it.
    if (throughLink)
        QCOMPARE(QFileInfo(path).symLinkTarget(), QFileInfo(file).absoluteFilePath());
    QCOMPARE(readAll(file), zonvira::encodePrefs(saved));
    // Starts as a value that is not expected, so a load that never sets it fails the check.
    zonvira::LoadResult loaded = zonvira::LoadResult::NotReadable;
    QCOMPARE(zonvira::loadPrefsFile(path, &loaded), saved);
    QCOMPARE(loaded, zonvira::LoadResult::Loaded);
#else
    QSKIP("file modes and the umask are the Unix way here");
#endif
}

void PrefsFileTest::loadWithoutUsableFileGivesEmptyPrefs_data()
{
    QTest::addColumn<QString>("relativePath"); // empty: load from an empty path
    QTest::addColumn<bool>("makeFolder");
    QTest::addColumn<bool>("makeEmptyFile");
    QTest::addColumn<int>("result"); // a LoadResult

    const int missing = int(zonvira::LoadResult::Missing);
    QTest::newRow("empty path") << QString() << false << false << missing;
    QTest::newRow("missing file") << "ZonviraPrefs" << false << false << missing;
    QTest::newRow("missing folder") << "nowhere/ZonviraPrefs" << false << false << missing;
    // A folder at the path counts as no file there, not as one that cannot be read.
    QTest::newRow("path is a folder") << "ZonviraPrefs" << true << false << missing;
    // The preferences are as empty as in the other rows; the result alone tells that a file was
    // there and was read.
    QTest::newRow("empty file") << "ZonviraPrefs" << false << true
                                << int(zonvira::LoadResult::Loaded);
}

void PrefsFileTest::loadWithoutUsableFileGivesEmptyPrefs()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, makeFolder);
    QFETCH(bool, makeEmptyFile);
    QFETCH(int, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty path has to stay empty: dir.filePath would turn it into the path of the temporary
    // folder.
    const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);
    if (makeFolder)
        QVERIFY(QDir().mkpath(path));
    if (makeEmptyFile)
        QVERIFY(writeAll(path, QByteArray()));

    zonvira::LoadResult loaded = zonvira::LoadResult::NotReadable;
    QCOMPARE(zonvira::loadPrefsFile(path, &loaded), StoredPrefs());
    QCOMPARE(int(loaded), result);
}

// A file there that may not be read (mode 0200) holds a choice nobody can see: loading says so,
// and saving leaves it as it is.
void PrefsFileTest::unreadableFileIsNeverReplaced()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZonviraPrefs"));
    const QByteArray before = zonvira::encodePrefs(prefs("Synth", { "Keys" }, { "1" }));
    QVERIFY(writeAll(path, before));
    // Write permission alone: the file can be opened for writing but not for reading.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0200) == 0);
    {
        // The object needs its name, as an unnamed one would be destroyed at the end of the
        // statement. The block ends its effect before the mode is changed back.
        const HonouredPermissions honoured;
        zonvira::LoadResult loaded = zonvira::LoadResult::Loaded;
        QCOMPARE(zonvira::loadPrefsFile(path, &loaded), StoredPrefs());
        QCOMPARE(loaded, zonvira::LoadResult::NotReadable);
        // The folder still allows replacing the file, so the save has to refuse by its own choice
        // and say why.
        QCOMPARE(zonvira::savePrefsFile(path, prefs("Other")), zonvira::SaveResult::NotReadable);
    }
    // Readable again, the file shows whether the refused save left its content alone.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    zonvira::LoadResult loaded = zonvira::LoadResult::NotReadable;
    QCOMPARE(zonvira::loadPrefsFile(path, &loaded), prefs("Synth", { "Keys" }, { "1" }));
    QCOMPARE(loaded, zonvira::LoadResult::Loaded);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("ZonviraPrefs") });
}

void PrefsFileTest::loadStopsAtReadLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZonviraPrefs"));

    // Entries of the largest size, more of them than the read limit holds.
    const QByteArray entry = text(QByteArray(255, 'n')) + text(QByteArray(255, 'c'));
    // Ten entries beyond what the limit could hold even without a head, so the file is longer than
    // the limit by any count.
    const qint64 entriesInLimit = zonvira::kPrefsFileReadLimit / entry.size();
    const auto count = static_cast<qint32>(entriesInLimit + 10);
    const QByteArray head = cleanHead() + text("Out") + le32(count);
    QVERIFY(writeAll(path, head + entry.repeated(count)));
    QVERIFY(QFileInfo(path).size() > zonvira::kPrefsFileReadLimit);

    const StoredPrefs loaded = zonvira::loadPrefsFile(path);
    // The head uses up part of the limit, so it is taken off first. Division drops the entry that
    // the limit cuts through, just as the load should.
    const qint64 wholeInLimit = (zonvira::kPrefsFileReadLimit - head.size()) / entry.size();
    QCOMPARE(loaded.outputName, QStringLiteral("Out"));
    QCOMPARE(qint64(loaded.inputNames.size()), wholeInLimit);
    QCOMPARE(qint64(loaded.inputChannels.size()), wholeInLimit);
    // The last entry is where a text cut at the limit would appear, so its full length is checked.
    QCOMPARE(loaded.inputNames.last(), QString(255, QLatin1Char('n')));
    QCOMPARE(loaded.inputChannels.last(), QString(255, QLatin1Char('c')));
}

void PrefsFileTest::saveWithoutLocation()
{
    QCOMPARE(zonvira::savePrefsFile(QString(), prefs("Out")), zonvira::SaveResult::NoLocation);
}

void PrefsFileTest::saveFailureKeepsPreviousFile_data()
{
    QTest::addColumn<SaveFailure>("failure");

    // Each makes the save fail even for root, for whom permission bits stop nothing.
    QTest::newRow("folder cannot be made: parent is a file") << SaveFailure::ParentIsFile;
    QTest::newRow("target is a folder") << SaveFailure::TargetIsFolder;
    QTest::newRow("write fails: file size limit") << SaveFailure::FileSizeLimit;
}

void PrefsFileTest::saveFailureKeepsPreviousFile()
{
    QFETCH(SaveFailure, failure);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const StoredPrefs oldPrefs = prefs("Old", { "Keys" }, { "1" });
    // The new file would take 623 bytes, well past the limit that the size case sets.
    const StoredPrefs newPrefs
        = prefs(QString(200, QLatin1Char('N')), { "Pads", "Drums" }, { "2", "10" });

    QString path; // where the save goes
    QString previousPath; // what must come through unchanged
    switch (failure) {
    case SaveFailure::ParentIsFile:
        previousPath = dir.filePath(QStringLiteral("blocker"));
        // A regular file stands where the path needs a folder, so no folder can be made under that
        // name.
        QVERIFY(writeAll(previousPath, zonvira::encodePrefs(oldPrefs)));
        path = previousPath + QStringLiteral("/ZonviraPrefs");
        break;
    case SaveFailure::TargetIsFolder:
        path = dir.filePath(QStringLiteral("ZonviraPrefs"));
        QVERIFY(QDir().mkpath(path));
        // The old content lies inside the folder, so a save that cleared the folder away to make
        // room would be caught.
        previousPath = path + QStringLiteral("/inside");
        QVERIFY(writeAll(previousPath, zonvira::encodePrefs(oldPrefs)));
        break;
    case SaveFailure::FileSizeLimit:
        path = dir.filePath(QStringLiteral("ZonviraPrefs"));
        previousPath = path;
        // The old file has to be saved before the limit is lowered, or this save would fail too.
        QCOMPARE(zonvira::savePrefsFile(path, oldPrefs), zonvira::SaveResult::Saved);
        break;
    }
    const QByteArray previousBytes = readAll(previousPath);
    // Confirms the setup, since two failed reads would compare as equal later on.
    QCOMPARE(previousBytes, zonvira::encodePrefs(oldPrefs));
    // Covers the top level of the temporary folder, where a temporary file left by a failed save
    // would show.
    const QStringList entriesBefore
        = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // Starts as Saved, so the check further down fails if no save took place.
    zonvira::SaveResult result = zonvira::SaveResult::Saved;
    if (failure == SaveFailure::FileSizeLimit) {
#ifdef Q_OS_UNIX
        // Files may not grow past 64 bytes while saving; the new file needs more than 400.
        // Writing past the limit then fails with EFBIG instead of raising SIGXFSZ.
        rlimit oldLimit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit small = oldLimit;
        // Only the soft limit is lowered. The hard limit stays, so a process without privileges
        // may raise the soft one again.
        small.rlim_cur = 64;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
        if (limited) {
            // No check stands between lowering the limit and restoring it, because a failing one
            // would return and leave the limit in force for the rest of the run.
            result = zonvira::savePrefsFile(path, newPrefs);
            setrlimit(RLIMIT_FSIZE, &oldLimit);
        }
        std::signal(SIGXFSZ, oldHandler);
        // Checked only after the signal handler is back, for the same reason.
        QVERIFY(limited);
#else
        QSKIP("needs a file size limit");
#endif
    } else {
        result = zonvira::savePrefsFile(path, newPrefs);
    }

    QCOMPARE(result, zonvira::SaveResult::NotCreated);
    QCOMPARE(readAll(previousPath), previousBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             entriesBefore);
    // In the other two cases the path is not the old file, so there is nothing to load from it.
    if (failure == SaveFailure::FileSizeLimit)
        QCOMPARE(zonvira::loadPrefsFile(path), oldPrefs);
}

void PrefsFileTest::prefsFilePathFollowsConfigFolder_data()
{
    QTest::addColumn<bool>("setConfigHome");
    QTest::addColumn<QString>("expectedRelative");

    QTest::newRow("XDG_CONFIG_HOME set") << true << "xdg/ZonviraPrefs";
    QTest::newRow("XDG_CONFIG_HOME unset: home's .config") << false << "home/.config/ZonviraPrefs";
}

void PrefsFileTest::prefsFilePathFollowsConfigFolder()
{
    QFETCH(bool, setConfigHome);
    QFETCH(QString, expectedRelative);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Test mode would send the location to ~/.qttest instead of following the variables.
    QStandardPaths::setTestModeEnabled(false);
    // Both guards are declared after dir, so the variables are restored before the temporary
    // folder is removed. HOME is redirected in both rows, which keeps the save away from the
    // user's own folder.
    const EnvGuard home("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))), true);
    // With setConfigHome false the variable is removed, even if the environment of the run has it,
    // and Qt falls back to .config in the home folder.
    const EnvGuard configHome(
        "XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("xdg"))), setConfigHome);

    const QString expected = dir.filePath(expectedRelative);
    QCOMPARE(zonvira::prefsFilePath(), expected);

    // The folder does not exist yet; saving there makes it.
    const StoredPrefs input = prefs("Synth", { "Keys" }, { "1" });
    QVERIFY(!QFileInfo::exists(expected));
    // The path is asked for again while the variables are still changed, so the save goes to the
    // temporary folder.
    QCOMPARE(zonvira::savePrefsFile(zonvira::prefsFilePath(), input), zonvira::SaveResult::Saved);
    QCOMPARE(readAll(expected), zonvira::encodePrefs(input));
    QCOMPARE(zonvira::loadPrefsFile(zonvira::prefsFilePath()), input);
}

void PrefsFileTest::objectsAtThePath()
{
    QTest::addColumn<AtPath>("kind");
    QTest::addColumn<bool>("loadsOldFile"); // else the load gives empty prefs
    // For links this is the file at the end, not the link. loadOnlyFromARegularFile does not fetch
    // this column, and saveOnlyOverARegularFile does not fetch loadsOldFile.
    QTest::addColumn<QString>("saveWrites"); // the file a save replaces; empty: the save fails

    const QString asIs = QStringLiteral("config/ZonviraPrefs");
    const QString dotfile = QStringLiteral("dotfiles/ZonviraPrefs");
    QTest::newRow("regular file") << AtPath::File << true << asIs;
    QTest::newRow("link to a file") << AtPath::LinkToFile << true << dotfile;
    QTest::newRow("relative link to a file") << AtPath::RelativeLinkToFile << true << dotfile;
    QTest::newRow("link to a link to a file")
        << AtPath::LinkToLinkToFile << true << QStringLiteral("dotfiles/real");
    // Loading and saving differ in this row: there is no file to read, but a save makes one at the
    // link's end.
    QTest::newRow("link to a name not taken yet") << AtPath::LinkToFreeName << false << dotfile;
    // saveThenLoad expects missing folders of a plain path to be made; behind a link the save has
    // to fail and change nothing.
    QTest::newRow("link into a missing folder")
        << AtPath::LinkIntoMissingFolder << false << QString();
    QTest::newRow("links in a loop") << AtPath::LinkLoop << false << QString();
    QTest::newRow("FIFO") << AtPath::Fifo << false << QString();
    QTest::newRow("FIFO with data waiting") << AtPath::FifoWithDataWaiting << false << QString();
    QTest::newRow("socket") << AtPath::Socket << false << QString();
    QTest::newRow("folder") << AtPath::Folder << false << QString();
    QTest::newRow("link to a FIFO") << AtPath::LinkToFifo << false << QString();
    QTest::newRow("link to a socket") << AtPath::LinkToSocket << false << QString();
    QTest::newRow("link to a folder") << AtPath::LinkToFolder << false << QString();
    QTest::newRow("link to a device") << AtPath::LinkToDevice << false << QString();
}

void PrefsFileTest::loadOnlyFromARegularFile()
{
#ifdef Q_OS_UNIX
    QFETCH(AtPath, kind);
    QFETCH(bool, loadsOldFile);

    const StoredPrefs oldPrefs = prefs("Old Synth", { "Old Keys" }, { "1" });
    const QByteArray oldBytes = zonvira::encodePrefs(oldPrefs);
    PathRig rig;
    if (!rig.make(kind, oldBytes)) {
        // Only the device node may be impossible for good reason. Any other case that cannot be
        // set up is a failure, so that a broken setup does not pass unnoticed.
        if (kind == AtPath::LinkToDevice)
            QSKIP(rig.failure());
        QFAIL(rig.failure());
    }
    // Taken after the setup and before the load. It opens regular files only, so bytes waiting in
    // a FIFO stay there.
    const QStringList before = snapshot(rig.root());

    // A FIFO would hold the load here for ever (CTest's timeout ends it).
    QCOMPARE(zonvira::loadPrefsFile(rig.path()), loadsOldFile ? oldPrefs : StoredPrefs());
    QCOMPARE(snapshot(rig.root()), before);
    if (kind == AtPath::FifoWithDataWaiting)
        QCOMPARE(rig.fifoData(), oldBytes); // nothing was taken out of it
#else
    QSKIP("FIFOs, sockets and links are made the Unix way here");
#endif
}

void PrefsFileTest::saveOnlyOverARegularFile()
{
#ifdef Q_OS_UNIX
    QFETCH(AtPath, kind);
    QFETCH(QString, saveWrites);

    const QByteArray oldBytes = zonvira::encodePrefs(prefs("Old Synth", { "Old Keys" }, { "1" }));
    const StoredPrefs newPrefs = prefs("New Synth", { "Pads", "Drums" }, { "2", "10" });
    PathRig rig;
    if (!rig.make(kind, oldBytes)) {
        if (kind == AtPath::LinkToDevice)
            QSKIP(rig.failure());
        QFAIL(rig.failure());
    }
    // The expected tree starts as the present one, so whatever is not changed explicitly below
    // must come through the save untouched, dotfiles/notes included.
    QStringList expected = snapshot(rig.root());
    if (!saveWrites.isEmpty()) {
        // The one file that changes, whether it was there or not; every link stays as it was.
        const QString entry = saveWrites + QStringLiteral(": ");
        // The colon and space belong to the match, so entries below or beside the path with a
        // longer name are kept. For a link to a free name there is no line to remove, and the next
        // statement simply adds one.
        expected.removeIf([&](const QString &line) { return line.startsWith(entry); });
        expected.append(entry + QStringLiteral("file ")
                        + QString::fromLatin1(zonvira::encodePrefs(newPrefs).toHex()));
    }
    // The new line was appended at the end, so both lists are sorted before they are compared.
    expected.sort();

    // A FIFO is a case for the save as well: opening one that nobody reads would make it wait
    // here.
    const zonvira::SaveResult result = zonvira::savePrefsFile(rig.path(), newPrefs);
    QCOMPARE(result,
             saveWrites.isEmpty() ? zonvira::SaveResult::NotCreated : zonvira::SaveResult::Saved);
    QStringList after = snapshot(rig.root());
    after.sort();
    QCOMPARE(after, expected);
    if (kind == AtPath::FifoWithDataWaiting)
        QCOMPARE(rig.fifoData(), oldBytes);
    if (!saveWrites.isEmpty())
        QCOMPARE(zonvira::loadPrefsFile(rig.path()), newPrefs); // read back through the link
#else
    QSKIP("FIFOs, sockets and links are made the Unix way here");
#endif
}

void PrefsFileTest::loadIsBounded_data()
{
    QTest::addColumn<QByteArray>("entry");

    // Two bytes an entry: 524,083 of them fit into the first mebibyte after the 410-byte head, so
    // here the limit on entries decides and 131,072 are kept.
    QTest::newRow("empty texts") << zeros(2);
    QTest::newRow("one-byte texts") << text("a") + text("b");
    // 512 bytes an entry: (1,048,576 - 410) / 512 gives 2047 whole ones, so here the limit on
    // bytes decides.
    QTest::newRow("longest texts") << text(QByteArray(255, 'n')) + text(QByteArray(255, 'c'));
    // Bytes that are not UTF-8 must not take more room once decoded than other text does.
    QTest::newRow("longest texts of bytes that are not UTF-8")
        << text(QByteArray(255, '\xFF')) + text(QByteArray(255, '\xC3'));
}

void PrefsFileTest::loadIsBounded()
{
    QFETCH(QByteArray, entry);

    // What a load of any file holds is bounded: no more than the first mebibyte is read, and no
    // more than 131,072 entries are kept, so the texts and the lists of a load stay within a few
    // megabytes, whatever the file says or holds.
    constexpr qsizetype kMiB = 1024 * 1024;
    constexpr qsizetype kMostEntries = 131072;
    // The limits are written out here instead of taken from the header, so raising one there stops
    // the build. Lowering one is caught by the exact counts below.
    static_assert(zonvira::kPrefsFileReadLimit <= kMiB
                  && zonvira::kMaxPrefsEntries <= kMostEntries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZonviraPrefs"));
    // 3 MiB of the same entry, under a count that claims as many as it can.
    const QByteArray head = cleanHead() + text("Out") + le32(std::numeric_limits<qint32>::max());
    QVERIFY(writeAll(path, head + entry.repeated(3 * kMiB / entry.size())));

    const StoredPrefs loaded = zonvira::loadPrefsFile(path);
    const qsizetype wholeInFirstMiB = (kMiB - head.size()) / entry.size();
    // Whichever limit is reached first decides; the table has rows for both.
    const qsizetype expected = std::min(wholeInFirstMiB, kMostEntries);
    QCOMPARE(loaded.outputName, QStringLiteral("Out"));
    QCOMPARE(loaded.inputNames.size(), expected);
    QCOMPARE(loaded.inputChannels.size(), expected);
    qsizetype textUnits = 0;
    // Sizes are in UTF-16 units. For the longest ASCII texts the sum is 2047 times 510, or
    // 1,043,970, just under the bound of 1,048,576.
    for (qsizetype i = 0; i < expected; ++i)
        textUnits += loaded.inputNames.at(i).size() + loaded.inputChannels.at(i).size();
    QVERIFY(textUnits < kMiB);
    // Every entry kept is whole: written out again, the entries are the file's own bytes.
    QCOMPARE(zonvira::encodePrefs(loaded),
             head.left(head.size() - 4) + le32(qint32(expected)) + entry.repeated(expected));
}

void PrefsFileTest::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("sameButForOneByte");

    // 0xC3 and 0xC4 each begin a two-byte sequence that never ends. Decoding both to the
    // replacement character would make two different names equal.
    QTest::newRow("cut-short sequence at the end")
        << QByteArray("Keys\xC3") << QByteArray("Keys\xC4");
    // The literals are split before the e, which is a hex digit and would otherwise become part of
    // the escape.
    QTest::newRow("Latin-1") << QByteArray("Gr\xF6\xDF"
                                           "e")
                             << QByteArray("Gr\xF6\xDE"
                                           "e");
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << QByteArray("\x81");
    // EF BF BD is U+FFFD in UTF-8. A name that really contains it has to stay distinct from one
    // with an invalid byte.
    QTest::newRow("invalid byte against U+FFFD")
        << QByteArray("Keys\xFF") << QByteArray("Keys\xEF\xBF\xBD");
    // The names differ in the last of 255 bytes, so the length limit and the handling of invalid
    // bytes are tested together. A form that grew on writing would be cut and lose the difference.
    QTest::newRow("255 invalid bytes")
        << QByteArray(255, '\xFE') << QByteArray(254, '\xFE') + '\xFF';
}

void PrefsFileTest::namesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, sameButForOneByte);

    // A file as it would come from another program or an older build: the names as PortMidi
    // gave them. Read and written back, it is the same file.
    const QByteArray file = cleanHead() + text(name) + le32(2) + text(name) + text("1")
        + text(sameButForOneByte) + text(name);
    const StoredPrefs decoded = zonvira::decodePrefs(file);
    QCOMPARE(decoded.inputNames.size(), 2);
    // Two names that differ by a byte stay different as strings, so they can still be told apart
    // after loading.
    QVERIFY(decoded.inputNames.at(0) != decoded.inputNames.at(1));
    // The same bytes give the same string in every field, which lets a stored output name be
    // compared with an input name.
    QCOMPARE(decoded.outputName, decoded.inputNames.at(0));
    QCOMPARE(decoded.inputChannels.at(1), decoded.inputNames.at(0));
    QCOMPARE(zonvira::encodePrefs(decoded), file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ZonviraPrefs"));
    QCOMPARE(zonvira::savePrefsFile(path, decoded), zonvira::SaveResult::Saved);
    // The bytes also have to survive the way through a real file, not just through encoding and
    // decoding in memory.
    QCOMPARE(readAll(path), file);
    QCOMPARE(zonvira::loadPrefsFile(path), decoded);
}

// Provides a main with a QCoreApplication, so the tests run without a display. The include below
// is needed because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(PrefsFileTest)
#include "PrefsFileTest.moc"
