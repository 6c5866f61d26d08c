#pragma once

#include "engine/RouteShape.h"

#include <QJsonObject>

#include <optional>

namespace zonvira {

// A route's shape among the fields of a JSON object, as the routes file and the setup files
// keep it: "keys": "0-59", "transpose": 12, "velocity": 80, "drop": "clock,program", each left
// out where the route does not shape it.

// The shape the object's fields give; nothing when a field it has cannot be read.
std::optional<RouteShape> shapeFromJson(const QJsonObject &record);
// Puts the fields of `shape` into `record`.
void writeShapeJson(QJsonObject &record, const RouteShape &shape);

} // namespace zonvira
