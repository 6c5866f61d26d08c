/*
 * Holds the JSON reading and writing that the routes file and the setup files share.
 * readRoutesObject vets a whole file and hands back its top object; shapeFromJson and
 * writeShapeJson then handle the shape fields of a single route record. Fields equal to those of a
 * default RouteShape are not written, and reading starts from that same default, so changing a
 * default changes what existing files mean.
 */
#include "ShapeJson.h"

#include "engine/ShapeText.h"
#include "platform/RegularFile.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

namespace zonvira {

namespace {

const QString kKeys = QStringLiteral("keys");
const QString kTranspose = QStringLiteral("transpose");
const QString kVelocity = QStringLiteral("velocity");
const QString kDrop = QStringLiteral("drop");

// A whole number within low..high in `field`, or false; a field left out keeps it.
bool readNumber(const QJsonObject &record, const QString &key, int low, int high, int &field)
{
    if (!record.contains(key))
        return true;
    const QJsonValue value = record.value(key);
    // The fallback lies just below the range, so a value that is not a number fails the test. The
    // range is tested before the cast to int, and a fraction such as 2.5 is refused because the
    // cast gives 2.
    const double n = value.toDouble(low - 1.0);
    if (!value.isDouble() || n < low || n > high || n != static_cast<int>(n))
        return false;
    field = static_cast<int>(n);
    return true;
}

} // namespace

// `why` must not be null. It is left untouched for a missing file and set for the other failures,
// which is how callers tell "none yet" from "there but unusable".
std::optional<QJsonObject> readRoutesObject(const QString &path, qint64 limit, QString *why)
{
    RegularFileRead found = RegularFileRead::Missing;
    const QByteArray bytes = readRegularFile(path, limit, found);
    if (found == RegularFileRead::Missing)
        return std::nullopt;
    if (found == RegularFileRead::NotReadable) {
        *why = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("is not JSON (%1 at byte %2)")
                   .arg(error.errorString())
                   .arg(error.offset);
        return std::nullopt;
    }
    // Once this has passed, callers can take "routes" as an array without testing it again.
    if (!document.isObject() || !document.object().value(QStringLiteral("routes")).isArray()) {
        *why = QStringLiteral("holds no list of routes");
        return std::nullopt;
    }
    return document.object();
}

// Nothing is returned as soon as one field is bad, so a half-read shape never gets out; a record
// with no shape fields gives the plain shape.
std::optional<RouteShape> shapeFromJson(const QJsonObject &record)
{
    RouteShape shape;
    if (record.contains(kKeys)) {
        const std::optional<KeyRange> range = parseKeyRange(record.value(kKeys).toString());
        if (!range)
            return std::nullopt;
        shape.lowKey = range->low;
        shape.highKey = range->high;
    }
    if (!readNumber(record, kTranspose, -RouteShape::kMaxTranspose, RouteShape::kMaxTranspose,
                    shape.transpose)
        || !readNumber(record, kVelocity, RouteShape::kMinVelocityPercent,
                       RouteShape::kMaxVelocityPercent, shape.velocityPercent))
        return std::nullopt;
    if (record.contains(kDrop)) {
        const QString drop = record.value(kDrop).toString();
        const std::optional<KindSet> kinds = parseDroppedKinds(drop);
        // An empty text means nothing is dropped, so it is let through whatever the parser makes
        // of it.
        if (!drop.isEmpty() && !kinds)
            return std::nullopt;
        shape.dropped = kinds.value_or(0);
    }
    return shape;
}

// Adds to the record the caller has begun and leaves its other keys alone; for a plain shape it
// adds nothing.
void writeShapeJson(QJsonObject &record, const RouteShape &shape)
{
    const RouteShape plain;
    if (shape.lowKey != plain.lowKey || shape.highKey != plain.highKey)
        record.insert(kKeys, keyRangeText(shape));
    if (shape.transpose != plain.transpose)
        record.insert(kTranspose, shape.transpose);
    if (shape.velocityPercent != plain.velocityPercent)
        record.insert(kVelocity, shape.velocityPercent);
    if (shape.dropped != 0)
        record.insert(kDrop, droppedKindsText(shape.dropped));
}

} // namespace zonvira
