#include "EscapedName.h"

#include "text/LosslessUtf8.h"

namespace zonvira {

namespace {

constexpr char16_t kRawByteFirst = 0xDC80; // LosslessUtf8's stand-ins for bytes 0x80..0xFF
constexpr char16_t kRawByteLast = 0xDCFF;

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString escapedName(const QString &name)
{
    QString text;
    text.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            text += QStringLiteral("\\\\");
        } else if (u < 0x20 || u == 0x7F || (u >= kRawByteFirst && u <= kRawByteLast)) {
            const unsigned byte = u < 0x80 ? u : u - 0xDC00;
            text += QStringLiteral("\\x")
                + QString::number(byte, 16).rightJustified(2, u'0').toUpper();
        } else {
            text += c;
        }
    }
    return text;
}

std::optional<QString> unescapedName(const QString &text)
{
    // Built as bytes and read back as a name is read, so that "\xC3\xA9" is the "é" a device
    // would carry, and a byte that is not UTF-8 the stand-in it would carry.
    QByteArray bytes;
    bool escaped = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\')
            continue;
        appendBytesFromText(bytes, QStringView(text).sliced(from, i - from));
        if (i + 1 < text.size() && text[i + 1] == u'\\') {
            bytes.append('\\');
            i += 1;
        } else if (i + 3 < text.size() && text[i + 1] == u'x' && hexDigit(text[i + 2]) >= 0
                   && hexDigit(text[i + 3]) >= 0) {
            bytes.append(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 3;
        } else {
            return std::nullopt;
        }
        escaped = true;
        from = i + 1;
    }
    if (!escaped)
        return std::nullopt;
    appendBytesFromText(bytes, QStringView(text).sliced(from));
    return textFromBytes(bytes);
}

QString quotedName(const QString &name)
{
    return u'"' + escapedName(name) + u'"';
}

} // namespace zonvira
