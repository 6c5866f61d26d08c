/*
 * Turns typed text into the parts of a route's shape (key range, transpose, velocity percentage,
 * dropped kinds) and writes those parts back as text. The parsers trim what was typed and answer
 * nullopt for anything malformed or out of range, so a caller gets either a complete value or
 * none. Beside them stand sentences saying what each parser takes, built largely from the same
 * limits and names the parsers check against. Nothing here keeps state between calls.
 */
#include "ShapeText.h"

#include <QStringList>

#include <array>
#include <cstdlib>

namespace zonvira {

namespace {

// Indexed by the numeric value of MessageKind, so the order must follow that enum. Parsing and
// writing share these names.
constexpr std::array<const char *, kMessageKinds> kKindNames{
    "notes", "aftertouch", "cc", "program", "pitchbend", "sysex", "clock", "transport", "sensing",
};

// The semitone of each note letter above C.
std::optional<int> letterSemitone(QChar letter)
{
    // Upper-casing lets "c4" read as "C4". A leading "b" is therefore the note B; only after a
    // letter does it mean flat.
    switch (letter.toUpper().unicode()) {
    case u'C':
        return 0;
    case u'D':
        return 2;
    case u'E':
        return 4;
    case u'F':
        return 5;
    case u'G':
        return 7;
    case u'A':
        return 9;
    case u'B':
        return 11;
    default:
        return std::nullopt;
    }
}

std::optional<int> boundedNumber(QString text, int low, int high)
{
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    // toInt clears `ok` for empty text, trailing characters and overflow alike, so one test covers
    // them all.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> parseKey(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A leading digit means a plain note number; anything else must start with a note letter.
    if (text.front().isDigit())
        return boundedNumber(text, 0, midi::kLastNote);
    const std::optional<int> semitone = letterSemitone(text.front());
    if (!semitone)
        return std::nullopt;
    int at = 1;
    int shift = 0;
    if (at < text.size() && (text[at] == u'#' || text[at] == u'b')) {
        shift = text[at] == u'#' ? 1 : -1;
        ++at;
    }
    const std::optional<int> octave = boundedNumber(text.mid(at), -1, 9);
    // boundedNumber drops a leading plus, so without this second test "C+4" would pass as C4.
    if (!octave || text.mid(at).startsWith(u'+'))
        return std::nullopt;
    // Octaves start at -1, hence the +1: "C4" gives (4 + 1) * 12 + 0 = 60. The sum can still leave
    // the range, as "Cb-1" gives -1 and "G#9" gives 128.
    const int note = (*octave + 1) * 12 + *semitone + shift;
    if (note < 0 || note > midi::kLastNote)
        return std::nullopt;
    return note;
}

std::optional<KeyRange> parseKeyRange(const QString &typed)
{
    QString text = typed.trimmed();
    // An en dash, which shapeSummary() writes between the keys, counts as a hyphen.
    text.replace(QChar(0x2013), u'-');
    // The hyphen between the keys: the first one after the first key's first character, so
    // that "C-1-G9" reads as C-1 to G9.
    for (qsizetype dash = text.indexOf(u'-', 1); dash > 0; dash = text.indexOf(u'-', dash + 1)) {
        // For "C-1-G9" the split at index 1 fails because "C" has no octave; the one at index 3
        // gives 0 and 127. The first split with two valid keys decides, even when it is refused
        // for being reversed.
        const std::optional<int> low = parseKey(text.first(dash));
        const std::optional<int> high = parseKey(text.mid(dash + 1));
        if (low && high)
            return *low <= *high ? std::optional<KeyRange>(KeyRange{ *low, *high }) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> parseTranspose(const QString &text)
{
    QString typed = text.trimmed();
    // The minus sign shapeSummary() writes becomes the hyphen that toInt reads.
    typed.replace(QChar(0x2212), u'-');
    return boundedNumber(typed, -RouteShape::kMaxTranspose, RouteShape::kMaxTranspose);
}

std::optional<int> parseVelocityPercent(const QString &text)
{
    QString typed = text.trimmed();
    // Trimmed again after the sign goes, so "80 %" reads like "80%".
    if (typed.endsWith(u'%'))
        typed = typed.chopped(1).trimmed();
    return boundedNumber(typed, RouteShape::kMinVelocityPercent, RouteShape::kMaxVelocityPercent);
}

std::optional<KindSet> parseDroppedKinds(const QString &text)
{
    KindSet kinds = 0;
    // Empty parts are kept, so empty text or a trailing comma yields an empty name, which matches
    // no kind and refuses the whole list.
    const QStringList names = text.split(u',');
    for (const QString &typed : names) {
        const QString name = typed.trimmed().toLower();
        bool known = false;
        for (int k = 0; k < kMessageKinds; ++k) {
            if (name == QLatin1String(kKindNames[static_cast<std::size_t>(k)])) {
                // Setting a bit twice changes nothing, so repeated names are harmless.
                kinds |= kindBit(static_cast<MessageKind>(k));
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return kinds;
}

QString keyRangeTakes()
{
    return QStringLiteral("LOW-HIGH with LOW no higher than HIGH, within 0..127 (numbers, or "
                          "note names such as C4 = 60)");
}

QString transposeTakes()
{
    return QStringLiteral("semitones from -%1 to +%1").arg(RouteShape::kMaxTranspose);
}

QString velocityTakes()
{
    return QStringLiteral("a percentage of each Note On's velocity from %1 to %2")
        .arg(RouteShape::kMinVelocityPercent)
        .arg(RouteShape::kMaxVelocityPercent);
}

QString droppedKindsTakes()
{
    QStringList names;
    for (const char *name : kKindNames)
        names.append(QLatin1String(name));
    return QStringLiteral("kinds separated by commas: ") + names.join(QStringLiteral(", "));
}

QString kindName(MessageKind kind)
{
    return QLatin1String(kKindNames[static_cast<std::size_t>(kind)]);
}

QString droppedKindsText(KindSet kinds)
{
    QStringList names;
    // Names come out in enum order, whatever order they were typed in.
    for (int k = 0; k < kMessageKinds; ++k) {
        if (kinds & kindBit(static_cast<MessageKind>(k)))
            names.append(kindName(static_cast<MessageKind>(k)));
    }
    return names.join(u',');
}

QString noteName(int note)
{
    static constexpr std::array<const char *, 12> kNames{ "C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B" };
    // The inverse of parseKey() for notes from 0 up: 60 gives "C" and 60 / 12 - 1 = 4. Flats come
    // back as sharps, "Db4" as "C#4". A negative note would index outside the table.
    return QLatin1String(kNames[static_cast<std::size_t>(note % 12)])
        + QString::number(note / 12 - 1);
}

QString keyRangeText(const RouteShape &shape)
{
    return QStringLiteral("%1-%2").arg(shape.lowKey).arg(shape.highKey);
}

QString shapeSummary(const RouteShape &shape)
{
    // Only what differs from a plain shape is listed, so a plain one gives an empty string.
    QStringList parts;
    if (shape.lowKey != 0 || shape.highKey != midi::kLastNote)
        parts.append(QStringLiteral("%1\u2013%2").arg(shape.lowKey).arg(shape.highKey));
    // The sign is written apart from the absolute value, since QString::number would put a hyphen
    // where the minus sign belongs.
    if (shape.transpose != 0)
        parts.append((shape.transpose > 0 ? QStringLiteral("+") : QStringLiteral("\u2212"))
                     + QString::number(std::abs(shape.transpose)));
    if (shape.velocityPercent != 100)
        parts.append(QStringLiteral("%1 %").arg(shape.velocityPercent));
    if (shape.dropped != 0)
        parts.append(QStringLiteral("no ")
                     + droppedKindsText(shape.dropped).replace(u',', QStringLiteral(", ")));
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace zonvira
