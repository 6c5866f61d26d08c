#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zonvira {

// What a run routes: the ticked inputs in list order, each with its channel number (-1: the
// messages keep their own channel), the name of the one output ("" for none), and the input
// whose clock and transport alone reach the output, by its label in the run ("Keys", "Twin #2";
// "" for every input's). Devices are named, never numbered: every present device that carries
// a ticked name takes part.
struct RoutingSettings
{
    QStringList inputNames;
    QList<std::int32_t> inputChannelNums;
    QString outputName;
    QString clockFrom;
};

} // namespace zonvira
