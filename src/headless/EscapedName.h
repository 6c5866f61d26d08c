#pragma once

#include <QString>

#include <optional>

namespace zonvira {

// Device names written so that each stays on one line of text and can be typed back: --list
// prints them so, and --input and --output take them so. A backslash is written "\\", a control
// character (a newline, a tab, ...) "\xHH" with its code, and a byte of the name that is not
// UTF-8 (see text/LosslessUtf8.h) "\xHH" with that byte. Everything else stays as it is, so
// an ordinary name reads the same either way.
QString escapedName(const QString &name);
// The name in quotes, in that form, as messages to the user show it: "Keys\x0A".
QString quotedName(const QString &name);

// The name that `text` writes in that form; nothing when it holds no escape at all, or a
// backslash that starts none ("\\" and "\x" with two hexadecimal digits are the only ones).
std::optional<QString> unescapedName(const QString &text);

} // namespace zonvira
