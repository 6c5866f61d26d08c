#include "TextToNumber.h"

#include <limits>

namespace zonvira {

std::int32_t textToInt32(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    // Accumulate the magnitude in 64 bits and stop growing once it is past any 32-bit value, so
    // a long run of digits neither overflows nor costs more than reading it.
    constexpr std::int64_t limit = std::int64_t{ std::numeric_limits<std::int32_t>::max() } + 1;
    std::int64_t magnitude = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[i].unicode() - u'0');
    }

    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t channelTextNumber(QStringView text)
{
    return text.isEmpty() ? -1 : textToInt32(text);
}

} // namespace zonvira
