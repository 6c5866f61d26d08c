// libFuzzer target for the preferences file reader: any bytes must decode without a crash,
// an out-of-bounds read or an oversized allocation, and what comes out must be writable again.

#include "devices/PrefsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "prefs_fuzzer: %s\n", what);
        std::abort();
    }
}

// Prefix test that, unlike QString::startsWith, does not tell a null string from an empty one.
bool isPrefix(const QString &prefix, const QString &text)
{
    return prefix.isEmpty() || text.startsWith(prefix);
}

bool fitsUncut(const QString &text)
{
    return text.toUtf8().size() <= zonvira::kMaxPrefsTextBytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const zonvira::StoredPrefs decoded = zonvira::decodePrefs(bytes);

    const qsizetype entries = decoded.inputNames.size();
    require(decoded.inputChannels.size() == entries, "names and channel texts differ in number");
    // Every entry takes at least its two length bytes after the 407-byte head.
    require(entries == 0 || entries <= (bytes.size() - 407) / 2, "more entries than bytes");

    // Written back and read again, the same prefs come out, except where a text read from
    // invalid UTF-8 grew past 255 bytes: then the text read again is a prefix of it.
    const QByteArray encoded = zonvira::encodePrefs(decoded);
    const zonvira::StoredPrefs again = zonvira::decodePrefs(encoded);
    require(again.inputNames.size() == entries && again.inputChannels.size() == entries,
            "entry count changed on the round trip");
    bool allUncut = fitsUncut(decoded.outputName);
    require(isPrefix(again.outputName, decoded.outputName), "output name changed");
    for (qsizetype i = 0; i < entries; ++i) {
        require(isPrefix(again.inputNames.at(i), decoded.inputNames.at(i)), "name changed");
        require(isPrefix(again.inputChannels.at(i), decoded.inputChannels.at(i)),
                "channel text changed");
        allUncut = allUncut && fitsUncut(decoded.inputNames.at(i))
            && fitsUncut(decoded.inputChannels.at(i));
    }
    if (allUncut)
        require(again == decoded, "round trip changed the prefs");

    // A file we wrote ourselves reads back and writes out again to the same bytes.
    require(zonvira::encodePrefs(again) == encoded, "re-encoding our own file changed bytes");
    return 0;
}
