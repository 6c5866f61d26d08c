// libFuzzer target for the preferences file reader: any bytes must decode without a crash,
// an out-of-bounds read or an oversized allocation, and what comes out must be writable again
// without losing or changing a byte of its texts.

#include "prefs/PrefsFile.h"
#include "text/LosslessUtf8.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));

    // Any bytes read as text come back as the same bytes.
    require(zonvira::bytesFromText(zonvira::textFromBytes(bytes)) == bytes,
            "text from bytes lost a byte");

    const zonvira::StoredPrefs decoded = zonvira::decodePrefs(bytes);
    const qsizetype entries = decoded.inputNames.size();
    require(decoded.inputChannels.size() == entries, "names and channel texts differ in number");
    // Every entry takes at least its two length bytes after the 407-byte head.
    require(entries == 0 || entries <= (bytes.size() - 407) / 2, "more entries than bytes");

    // Every text read from the file fits the file again byte for byte, so written back and read
    // again the same prefs come out.
    const QByteArray encoded = zonvira::encodePrefs(decoded);
    const zonvira::StoredPrefs again = zonvira::decodePrefs(encoded);
    require(again == decoded, "round trip changed the prefs");

    // A file we wrote ourselves reads back and writes out again to the same bytes.
    require(zonvira::encodePrefs(again) == encoded, "re-encoding our own file changed bytes");
    return 0;
}
