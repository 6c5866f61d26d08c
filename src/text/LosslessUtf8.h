#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <limits>

namespace zonvira {

// Text from bytes that ought to be UTF-8 but need not be (PortMidi hands device names over as
// the driver gave them), and back again, without losing or merging a byte.
//
// Well-formed UTF-8 reads as usual. Every byte that does not belong to a well-formed sequence
// becomes a code unit of its own: byte b (always 0x80 to 0xFF, since ASCII is always well formed)
// becomes the lone low surrogate U+DC00 + b, which no well-formed UTF-8 can give. Writing turns
// those back into their bytes, so bytesFromText(textFromBytes(b)) == b for any bytes b, and two
// byte strings give equal texts only when they are equal.

QString textFromBytes(QByteArrayView bytes);

// The bytes of text: UTF-8, with U+DC80..U+DCFF written back as the single bytes they stand for.
// Any other lone surrogate, which no text read by textFromBytes or typed in holds, is written as
// U+FFFD. Stops before the first character that would take the result past maxBytes, so a
// shortened result never ends in part of a character.
QByteArray bytesFromText(QStringView text,
                         qsizetype maxBytes = std::numeric_limits<qsizetype>::max());
// The same bytes appended to out; answers how many were appended.
qsizetype appendBytesFromText(QByteArray &out, QStringView text,
                              qsizetype maxBytes = std::numeric_limits<qsizetype>::max());

} // namespace zonvira
