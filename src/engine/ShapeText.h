#pragma once

#include "RouteShape.h"

#include <QString>

#include <optional>

namespace zonvira {

// Shapes as people read and type them: the command line, the shapes file, the window's list
// and its shape dialog all read and write them here.

// A key range as typed: "48-71", or with note names, "C3-B4" (C4 is 60, C-1 is 0; a sharp as
// "C#4", a flat as "Db4"); an en dash may stand for the hyphen. Nothing for anything else or a
// range that is not LOW <= HIGH within 0..127.
struct KeyRange
{
    int low = 0;
    int high = midi::kLastNote;
};
std::optional<KeyRange> parseKeyRange(const QString &text);
// A key as typed: a number 0..127 or a note name.
std::optional<int> parseKey(const QString &text);
// Semitones -48..+48, a sign allowed.
std::optional<int> parseTranspose(const QString &text);
// A percentage 1..400, a trailing "%" allowed.
std::optional<int> parseVelocityPercent(const QString &text);
// Kinds separated by commas: notes, aftertouch, cc, program, pitchbend, sysex, clock, transport,
// sensing. Nothing for an empty list or an unknown kind.
std::optional<KindSet> parseDroppedKinds(const QString &text);

// What each takes, for a message that refuses a value ("LOW-HIGH within 0..127, ...").
QString keyRangeTakes();
QString transposeTakes();
QString velocityTakes();
QString droppedKindsTakes();

// The name a kind is typed as ("cc", "clock").
QString kindName(MessageKind kind);
// The kinds of a set as typed, in the order above: "clock,program"; "" for none.
QString droppedKindsText(KindSet kinds);
// A note's name: 60 is "C4", 61 "C#4".
QString noteName(int note);
// "48-71" as the command line and the shapes file write it.
QString keyRangeText(const RouteShape &shape);

// A shape in short, as the input list shows it beside the channel: only what differs from a
// plain route, "48–71 · +12 · 50 % · no clock, program"; "" for a plain route.
QString shapeSummary(const RouteShape &shape);

} // namespace zonvira
