#pragma once

#include "engine/RouteShape.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zonvira {

// The routes of the saved choice, kept beside the preferences file (whose format stays as it
// is) in a readable file of ours: <GenericConfigLocation>/Zonvira/Routes.json, on Linux by
// default ~/.config/Zonvira/Routes.json.
//
//   { "routes": [ { "input": "Keys", "device": "Keys", "keys": "0-59", "transpose": 0,
//                   "velocity": 100, "drop": "clock,program" }, ... ] }
//
// The k-th route stands for the k-th input entry of the preferences file, whose name it repeats
// ("input"); "device" is the device it routes, by name or label ("Twin #2"); the shape's fields
// may be left out (a plain route).
struct SavedRoute
{
    QString input;
    QString device;
    RouteShape shape;

    bool operator==(const SavedRoute &) const = default;
};

// What reading the file gave: the routes read whole, and what was wrong, naming the file ("" when
// nothing was: a file that is not there holds no routes).
struct SavedRoutesRead
{
    QList<SavedRoute> routes;
    QString problem;
};

// The path, or empty when there is no configuration folder.
QString savedRoutesFilePath();
// A file that cannot be read or parsed gives no routes; a route with a field it cannot read
// gives a plain one in its place. Either way the problem says which, and the file is left as
// it is.
SavedRoutesRead loadSavedRoutes(const QString &path);
// Replaces the file at once (or not at all); false when it could not be written.
bool saveSavedRoutes(const QString &path, const QList<SavedRoute> &routes);

// The saved input entries (the preferences file's names, in order) as a run routes them: each
// entry's device and shape. An entry the file has a route for takes that route's device and
// shape; any other is plain, and the k-th of a name that comes several times is the k-th device
// carrying it ("Twin", "Twin #2"), as the window saved two devices of one name before there
// were routes.
struct SavedChoiceRoutes
{
    QStringList devices;
    QList<RouteShape> shapes;
};
SavedChoiceRoutes savedChoiceRoutes(const QStringList &names, const QList<SavedRoute> &routes);

} // namespace zonvira
