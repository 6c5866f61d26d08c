#pragma once

#include "engine/RouteShape.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zonvira {

// A route's shape among the fields of a JSON object, as the routes file and the setup files
// keep it: "keys": "0-59", "transpose": 12, "velocity": 80, "drop": "clock,program", each left
// out where the route does not shape it.

// The object a file of routes holds (the routes file, a setup), read from the regular file at
// `path` (at most `limit` bytes; a FIFO or a device is never opened) with its "routes" list
// there. Nothing when there is no such file (`why` left empty), or it cannot be read, is not
// JSON or holds no such list (`why` says which: "is not JSON (...)").
std::optional<QJsonObject> readRoutesObject(const QString &path, qint64 limit, QString *why);

// The shape the object's fields give; nothing when a field it has cannot be read.
std::optional<RouteShape> shapeFromJson(const QJsonObject &record);
// Puts the fields of `shape` into `record`.
void writeShapeJson(QJsonObject &record, const RouteShape &shape);

} // namespace zonvira
