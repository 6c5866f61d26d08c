/*
 * Splits an --input argument into device name and channel text; the text becomes a number only
 * when channelNumber() is asked.
 */
#include "InputChoice.h"

#include "prefs/TextToNumber.h"

namespace zonvira {

std::int32_t InputChoice::channelNumber() const
{
    return channelTextNumber(channelText);
}

InputChoice parseInputChoice(const QString &argument)
{
    const qsizetype split = argument.lastIndexOf(u'=');
    if (split < 0)
        return { argument, QString() };
    return { argument.left(split), argument.mid(split + 1) };
}

} // namespace zonvira
