#pragma once

#include "RouteShape.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace zonvira {

// What a run routes: its input routes in list order, each with its channel number (-1: the
// messages keep their own channel) and its shape (none given: plain), the name of the one
// output ("" for none), and the input whose clock and transport alone reach the output, by its
// label in the run ("Keys", "Twin #2"; "" for every input's). Devices are named, never
// numbered.
//
// A route names its device by the device's name or by its label: "Twin #2" is the second
// device called "Twin" (unless a device is called "Twin #2" itself). A name routes every
// device carrying it, unless the settings also name one of them by a label: then the name is
// the first. Routes naming one device alike are its split or layer: the device is opened once
// and feeds each of them.
struct RoutingSettings
{
    QStringList inputNames;
    QList<std::int32_t> inputChannelNums;
    QString outputName;
    QString clockFrom;
    QList<RouteShape> inputShapes = {};
    // The input (by name or label) whose Program Changes select setups: opened whether a route
    // takes it or not, and its Program Changes not routed. "" for none.
    QString switchFrom = {};
};

} // namespace zonvira
