#pragma once

#include <QStringView>

#include <cstdint>

namespace zonvira {

// Reads the number a user typed into a channel or note field: leading blanks, an optional sign,
// decimal digits and an optional fraction (dropped, towards zero). Whatever follows the number is
// ignored, and text without a leading number gives 0. Values beyond 32 bits saturate. Never fails.
std::int32_t textToInt32(QStringView text);

// What an input's channel text gives: -1 (its messages keep their own channel) for no text,
// otherwise the text's number, whatever the text holds. The channel cells and --input both use it.
std::int32_t channelTextNumber(QStringView text);

} // namespace zonvira
