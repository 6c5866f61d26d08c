#pragma once

#include "engine/RouteShape.h"
#include "engine/RoutingSettings.h"

#include <QList>
#include <QString>

#include <optional>

namespace zonvira {

// One route of a setup: the device by name or label ("Twin #2"), the channel text as a channel
// cell takes it, and the shape.
struct SetupRoute
{
    QString device;
    QString channelText;
    RouteShape shape;

    bool operator==(const SetupRoute &) const = default;
};

// A rig of an evening: its routes, the output, the input the clock comes from ("" for every
// input's) and the program number 1..128 a footswitch's Program Change selects it by.
struct Setup
{
    static constexpr int kMinProgram = 1;
    static constexpr int kMaxProgram = 128;

    QString name;
    std::optional<int> program;
    QString output;
    QString clockFrom;
    QList<SetupRoute> routes;

    bool operator==(const Setup &) const = default;
};

// What a run of the setup routes.
RoutingSettings routingSettings(const Setup &setup);

} // namespace zonvira
