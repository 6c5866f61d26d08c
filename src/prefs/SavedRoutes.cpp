/*
 * Reads and writes the JSON file of shaped routes, and matches those routes to the saved input
 * entries. Loading checks the file as a whole through readRoutesObject, then turns its records
 * into routes one by one with shapeFromJson; saving goes the other way through writeShapeJson and
 * saveFileBytes. Position ties the two files together: route k belongs to input entry k, so the
 * order of the list must survive both directions.
 */
#include "SavedRoutes.h"

#include "PrefsFile.h"
#include "ShapeJson.h"
#include "engine/DeviceInventory.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace zonvira {

namespace {

// The most the file is read of: thousands of routes take far less.
constexpr qint64 kReadLimit = qint64{ 4 } * 1024 * 1024;

const QString kRoutes = QStringLiteral("routes");
const QString kInput = QStringLiteral("input");
const QString kDevice = QStringLiteral("device");
} // namespace

QString savedRoutesFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Zonvira/Routes.json");
}

SavedRoutesRead loadSavedRoutes(const QString &path)
{
    SavedRoutesRead read;
    if (path.isEmpty())
        return read;
    const auto problem = [&path](const QString &what) {
        return QStringLiteral("The routes file %1 %2; the inputs it shapes are routed plain, and "
                              "it is left as it is")
            .arg(path, what);
    };
    QString why;
    const std::optional<QJsonObject> object = readRoutesObject(path, kReadLimit, &why);
    // An empty `why` means no file is there, which is normal and gives no problem text.
    if (!object) {
        if (!why.isEmpty())
            read.problem = problem(why);
        return read;
    }
    QList<int> unreadable;
    const QJsonArray records = object->value(kRoutes).toArray();
    for (qsizetype k = 0; k < records.size(); ++k) {
        const QJsonObject record = records.at(k).toObject();
        SavedRoute route{ record.value(kInput).toString(), record.value(kDevice).toString(), {} };
        if (route.device.isEmpty())
            route.device = route.input;
        if (const std::optional<RouteShape> shape = shapeFromJson(record))
            route.shape = *shape;
        else
            unreadable.append(static_cast<int>(k + 1));
        // Appended even when its shape was refused: leaving it out would move the later routes up
        // one place, and savedChoiceRoutes would no longer find them at their entries' positions.
        read.routes.append(route);
    }
    if (!unreadable.isEmpty()) {
        QStringList numbers;
        for (const int number : std::as_const(unreadable))
            numbers.append(QString::number(number));
        read.problem = problem(QStringLiteral("has a shape that cannot be read in route %1")
                                   .arg(numbers.join(QStringLiteral(", "))));
    }
    return read;
}

bool saveSavedRoutes(const QString &path, const QList<SavedRoute> &routes)
{
    if (path.isEmpty())
        return false;
    QJsonArray records;
    for (const SavedRoute &route : routes) {
        QJsonObject record{ { kInput, route.input }, { kDevice, route.device } };
        writeShapeJson(record, route.shape);
        records.append(record);
    }
    return saveFileBytes(
               path,
               QJsonDocument(QJsonObject{ { kRoutes, records } }).toJson(QJsonDocument::Indented))
        == SaveResult::Saved;
}

// Both position and name must agree, so a route left over from another choice is not applied to
// the wrong input. With names Twin, Keys, Twin and one route for the first Twin, that entry takes
// the route's device and shape, Keys stays "Keys", and the last entry becomes "Twin #2", plain.
SavedChoiceRoutes savedChoiceRoutes(const QStringList &names, const QList<SavedRoute> &routes)
{
    SavedChoiceRoutes choice;
    QHash<QString, int> entriesOfName;
    for (const QString &name : names)
        ++entriesOfName[name];
    QHash<QString, int> seen;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString &name = names[k];
        // Counted before the route test, so an entry that takes a route still uses up its
        // occurrence and a later one of the same name gets the right label.
        const int occurrence = seen[name]++;
        if (k < routes.size() && routes[k].input == name) {
            choice.devices.append(routes[k].device);
            choice.shapes.append(routes[k].shape);
            continue;
        }
        choice.devices.append(entriesOfName[name] > 1 ? deviceLabel(name, occurrence) : name);
        choice.shapes.append(RouteShape{});
    }
    return choice;
}

} // namespace zonvira
