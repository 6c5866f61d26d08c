/*
 * Converts between bytes and UTF-16 text in both directions. Reading walks the bytes:
 * sequenceLength judges whether a well-formed sequence starts at the current position,
 * decodeSequence turns it into a code point, and a byte that starts none is escaped on its own.
 * Writing walks the code units, undoes the escapes and encodes the rest through utf8Length and
 * appendUtf8. Both directions must share kEscapeBase, or escaped bytes would not come back.
 */
#include "LosslessUtf8.h"

#include <algorithm>

namespace zonvira {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char32_t kReplacement = 0xFFFD;

bool inRange(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at the start of bytes (lead byte at least 0x80), or
// 0 when there is none. The ranges of the second byte keep out overlong forms, surrogates and
// code points past U+10FFFF.
qsizetype sequenceLength(QByteArrayView bytes)
{
    // Where char is signed, bytes from 0x80 up are negative and would fail the range checks
    // without this cast.
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    qsizetype length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF end here: continuation bytes, overlong two-byte
        // forms and values past U+10FFFF.
        return 0;
    }
    // The size is tested first, so neither at(1) nor the loop below reads past the end of a
    // sequence cut short.
    if (bytes.size() < length || !inRange(at(1), secondLow, secondHigh))
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!inRange(at(i), 0x80, 0xBF))
            return 0;
    }
    return length;
}

char32_t decodeSequence(QByteArrayView sequence)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(sequence[i]); };
    // Indexed by sequence length, the mask strips the length bits from the lead byte. For E2 82
    // AC, 0xE2 & 0x0F gives 2, 0x82 brings it to 0x82 and 0xAC to 0x20AC.
    static constexpr unsigned char kLeadMask[] = { 0, 0, 0x1F, 0x0F, 0x07 };
    char32_t code = at(0) & kLeadMask[sequence.size()];
    for (qsizetype i = 1; i < sequence.size(); ++i)
        code = (code << 6) | (at(i) & 0x3Fu);
    return code;
}

void appendUtf8(QByteArray &out, char32_t code)
{
    const auto byte
        = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code < 0x80) {
        out.append(byte(code));
    } else if (code < 0x800) {
        out.append(byte(0xC0 | (code >> 6)));
        out.append(byte(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(byte(0xE0 | (code >> 12)));
        out.append(byte(0x80 | ((code >> 6) & 0x3F)));
        out.append(byte(0x80 | (code & 0x3F)));
    } else {
        out.append(byte(0xF0 | (code >> 18)));
        out.append(byte(0x80 | ((code >> 12) & 0x3F)));
        out.append(byte(0x80 | ((code >> 6) & 0x3F)));
        out.append(byte(0x80 | (code & 0x3F)));
    }
}

qsizetype utf8Length(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

} // namespace

QString textFromBytes(QByteArrayView bytes)
{
    QString text;
    if (bytes.isEmpty())
        return text;
    // Never more code units than bytes: a 4-byte sequence gives two.
    text.reserve(bytes.size());
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++pos;
            continue;
        }
        const qsizetype length = sequenceLength(bytes.sliced(pos));
        if (length == 0) {
            // Only this byte is consumed, so the next one gets its own chance: in E2 41 the first
            // becomes 0xDCE2 and 0x41 still reads as A.
            text.append(QChar(static_cast<char16_t>(kEscapeBase + lead)));
            ++pos;
            continue;
        }
        const char32_t code = decodeSequence(bytes.sliced(pos, length));
        if (QChar::requiresSurrogates(code)) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        pos += length;
    }
    return text;
}

QByteArray bytesFromText(QStringView text, qsizetype maxBytes)
{
    QByteArray out;
    // Three bytes per code unit is the upper bound: a surrogate pair takes four bytes for its two
    // units.
    out.reserve(std::min(text.size() * 3, maxBytes));
    appendBytesFromText(out, text, maxBytes);
    return out;
}

qsizetype appendBytesFromText(QByteArray &out, QStringView text, qsizetype maxBytes)
{
    const qsizetype start = out.size();
    // Counts only what this call appends, so bytes already in out do not use up maxBytes.
    const auto room = [&](qsizetype bytes) { return out.size() - start + bytes <= maxBytes; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Tested before the surrogate handling below, because the escapes are themselves low
        // surrogates and would otherwise be written as U+FFFD.
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            if (!room(1))
                break;
            out.append(static_cast<char>(static_cast<unsigned char>(unit - kEscapeBase)));
            continue;
        }
        char32_t code = unit;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            units = 2;
        } else if (QChar::isSurrogate(unit)) {
            code = kReplacement;
        }
        if (!room(utf8Length(code)))
            break;
        appendUtf8(out, code);
        // The loop's own step covers one unit; only a surrogate pair needs one more.
        i += units - 1;
    }
    return out.size() - start;
}

} // namespace zonvira
