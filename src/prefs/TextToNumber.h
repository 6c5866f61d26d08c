#pragma once

#include <QStringView>

#include <cstdint>

namespace zonvira {

// Reads the number a user typed into a channel or note field: leading blanks, an optional sign,
// decimal digits and an optional fraction (dropped, towards zero). Whatever follows the number is
// ignored, and text without a leading number gives 0. Values beyond 32 bits saturate. Never fails.
std::int32_t textToInt32(QStringView text);

} // namespace zonvira
