/*
 * Keeps setups as JSON files in one folder, with the file name as a setup's identity. Nothing is
 * cached: listing, loading and looking up a program number read the files anew, so a change made
 * on disk is seen at the next call. Public calls that take a name check it with nameProblem before
 * pathOf builds a path from it. Reading runs through parse and writing through bytesOf, and both
 * leave the shape fields to ShapeJson. Saving also keeps a program number from being shared, by
 * looking through the other readable setups first.
 */
#include "SetupStore.h"

#include "PrefsFile.h"
#include "ShapeJson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace zonvira {

namespace {

// A setup holds a few routes; a file far larger is not one of ours.
constexpr qint64 kReadLimit = qint64{ 1 } * 1024 * 1024;
const QString kSuffix = QStringLiteral(".json");

const QString kName = QStringLiteral("name");
const QString kProgram = QStringLiteral("program");
const QString kOutput = QStringLiteral("output");
const QString kClockFrom = QStringLiteral("clockFrom");
const QString kRoutes = QStringLiteral("routes");
const QString kDevice = QStringLiteral("device");
const QString kChannel = QStringLiteral("channel");

// The setup a file holds, or what is wrong with it.
std::optional<Setup> parse(const QString &path, const QString &name, QString *problem)
{
    const std::optional<QJsonObject> read = readRoutesObject(path, kReadLimit, problem);
    if (!read)
        return std::nullopt;
    const QJsonObject &object = *read;
    Setup setup;
    // The file name decides, not the "name" field inside, so a file copied under a new name is a
    // setup of that new name.
    setup.name = name;
    if (object.contains(kProgram)) {
        // A value that is not a number becomes 0 and fails the range test. That test comes before
        // the cast, so only numbers an int can hold are cast; 2.5 is cast to 2, differs from it
        // and is refused.
        const double program = object.value(kProgram).toDouble(0);
        if (program < Setup::kMinProgram || program > Setup::kMaxProgram
            || program != static_cast<int>(program)) {
            *problem = QStringLiteral("has a program number that is not 1 to 128");
            return std::nullopt;
        }
        setup.program = static_cast<int>(program);
    }
    setup.output = object.value(kOutput).toString();
    setup.clockFrom = object.value(kClockFrom).toString();
    const QJsonArray routes = object.value(kRoutes).toArray();
    for (qsizetype k = 0; k < routes.size(); ++k) {
        const QJsonObject record = routes.at(k).toObject();
        const std::optional<RouteShape> shape = shapeFromJson(record);
        const QString device = record.value(kDevice).toString();
        // One bad route refuses the whole setup, unlike the routes file, where a plain route takes
        // its place.
        if (device.isEmpty() || !shape) {
            *problem = QStringLiteral("has a route %1 that cannot be read").arg(k + 1);
            return std::nullopt;
        }
        setup.routes.append({ device, record.value(kChannel).toString(), *shape });
    }
    return setup;
}

QByteArray bytesOf(const Setup &setup)
{
    QJsonArray routes;
    for (const SetupRoute &route : setup.routes) {
        QJsonObject record{ { kDevice, route.device }, { kChannel, route.channelText } };
        writeShapeJson(record, route.shape);
        routes.append(record);
    }
    QJsonObject object{ { kName, setup.name },
                        { kOutput, setup.output },
                        { kClockFrom, setup.clockFrom },
                        { kRoutes, routes } };
    // Without a number the key is left out, as parse reads a missing key as no number but refuses
    // a 0.
    if (setup.program)
        object.insert(kProgram, *setup.program);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

SetupStore::NameProblem SetupStore::nameProblem(const QString &name)
{
    if (name.isEmpty())
        return NameProblem::Empty;
    if (name.contains(u'/') || name.contains(u'\\'))
        return NameProblem::Slash;
    if (name.startsWith(u'.'))
        return NameProblem::LeadingDot;
    if (std::any_of(name.cbegin(), name.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return NameProblem::ControlCharacter;
    // Measured in UTF-8 bytes, not characters: 50 times "é" is 100 bytes and passes, 51 times is
    // 102 and does not.
    if (name.toUtf8().size() > kMaxNameBytes)
        return NameProblem::TooLong;
    return NameProblem::None;
}

QString SetupStore::nameProblemText(NameProblem problem)
{
    switch (problem) {
    case NameProblem::None:
        break;
    case NameProblem::Empty:
        return QStringLiteral("a setup needs a name");
    case NameProblem::Slash:
        return QStringLiteral("a setup's name may not hold '/' or '\\'");
    case NameProblem::LeadingDot:
        return QStringLiteral("a setup's name may not begin with '.'");
    case NameProblem::ControlCharacter:
        return QStringLiteral("a setup's name may not hold control characters");
    case NameProblem::TooLong:
        return QStringLiteral("a setup's name may be %1 bytes long at most").arg(kMaxNameBytes);
    }
    return {};
}

SetupStore::SetupStore(QString folder)
    : m_folder(std::move(folder))
{
    // With no configuration folder either, m_folder stays empty; list then finds nothing, save
    // answers BadName and remove false.
    if (m_folder.isEmpty()) {
        const QString config
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!config.isEmpty())
            m_folder = config + QStringLiteral("/Zonvira/setups");
    }
}

// Expects a name that nameProblem has passed and a folder that is not empty; it checks neither
// itself.
QString SetupStore::pathOf(const QString &name) const
{
    return m_folder + u'/' + name + kSuffix;
}

SetupStore::Listing SetupStore::list() const
{
    Listing listing;
    if (m_folder.isEmpty())
        return listing;
    const QStringList files
        = QDir(m_folder).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString name = file.chopped(kSuffix.size());
        // A file whose name the store would not accept is passed over without a problem text.
        if (nameProblem(name) != NameProblem::None)
            continue;
        QString problem;
        if (std::optional<Setup> setup = load(name, &problem))
            listing.setups.append(*setup);
        else
            listing.problems.append(problem);
    }
    return listing;
}

std::optional<Setup> SetupStore::load(const QString &name, QString *problem) const
{
    QString why;
    std::optional<Setup> setup;
    if (m_folder.isEmpty() || nameProblem(name) != NameProblem::None)
        return std::nullopt;
    const QString path = pathOf(name);
    setup = parse(path, name, &why);
    // `why` stays empty when the file does not exist, so a missing setup leaves `problem`
    // untouched.
    if (!setup && !why.isEmpty() && problem)
        *problem = QStringLiteral("The setup file %1 %2; it is left as it is and not used")
                       .arg(QDir::toNativeSeparators(path), why);
    return setup;
}

// Should several files carry the number, the first in the listing's name order is taken.
std::optional<Setup> SetupStore::withProgram(int program) const
{
    for (const Setup &setup : list().setups) {
        if (setup.program == program)
            return setup;
    }
    return std::nullopt;
}

bool SetupStore::write(const Setup &setup) const
{
    // The qualified name is needed: inside the class, SaveResult means the store's own enum.
    return saveFileBytes(pathOf(setup.name), bytesOf(setup)) == zonvira::SaveResult::Saved;
}

SetupStore::SaveResult SetupStore::save(const Setup &setup, bool replace, QString *other) const
{
    if (m_folder.isEmpty() || nameProblem(setup.name) != NameProblem::None)
        return SaveResult::BadName;
    if (setup.program) {
        // Each setup is a copy from a listing made before anything is written, so changing it and
        // writing it back does not disturb the loop.
        for (Setup taken : list().setups) {
            // The setup's own earlier file is no rival: it is about to be replaced, so saving a
            // setup again under its own number is not refused.
            if (taken.name == setup.name || taken.program != setup.program)
                continue;
            if (other)
                *other = taken.name;
            if (!replace)
                return SaveResult::ProgramTaken;
            // The number is taken from the others before the new setup is written, so a failed
            // write here ends the save before a second file claims it. The loop goes on to clear
            // further holders, and `other` then names the last of them.
            taken.program.reset();
            if (!write(taken))
                return SaveResult::NotWritten;
        }
    }
    // Must be asked before the write, after which the file exists in either case.
    const bool existed = QFile::exists(pathOf(setup.name));
    if (!write(setup))
        return SaveResult::NotWritten;
    return existed ? SaveResult::Replaced : SaveResult::Saved;
}

bool SetupStore::remove(const QString &name) const
{
    if (m_folder.isEmpty() || nameProblem(name) != NameProblem::None)
        return false;
    return QFile::remove(pathOf(name));
}

} // namespace zonvira
