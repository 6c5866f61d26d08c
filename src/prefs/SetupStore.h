#pragma once

#include "Setup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zonvira {

// The setups, each one small readable file in one folder, by default
// $XDG_CONFIG_HOME/Zonvira/setups/ (~/.config/Zonvira/setups/): NAME.json, so that a setup
// made in the window can be copied to a board and run there.
//
//   { "name": "Chorus", "program": 2, "output": "Synth", "clockFrom": "",
//     "routes": [ { "device": "Keys", "channel": "0", "keys": "0-59" }, ... ] }
//
// The route fields are those of the routes file (SavedRoutes.h). Writes replace a file at once
// or not at all.
class SetupStore
{
public:
    // What is wrong with a name a setup is to have: it becomes a file name, and never a path
    // outside the folder.
    enum class NameProblem { None, Empty, Slash, LeadingDot, ControlCharacter, TooLong };
    static constexpr qsizetype kMaxNameBytes = 100;
    static NameProblem nameProblem(const QString &name);
    // "a name may not hold '/'" and so on.
    static QString nameProblemText(NameProblem problem);

    // `folder` empty: the default folder (none when there is no configuration folder).
    explicit SetupStore(QString folder = {});
    const QString &folder() const { return m_folder; }

    // Every setup that can be read, by name; each file that cannot be read or parsed is named
    // in `problems` and left as it is.
    struct Listing
    {
        QList<Setup> setups;
        QStringList problems;
    };
    Listing list() const;
    // The setup of that name; nothing when there is none or it cannot be read (`problem` says
    // which file and why, where there is one).
    std::optional<Setup> load(const QString &name, QString *problem = nullptr) const;
    // The setup whose program number is `program`.
    std::optional<Setup> withProgram(int program) const;

    enum class SaveResult { Saved, Replaced, BadName, ProgramTaken, NotWritten };
    // Saves `setup` under its name (an existing one of that name is replaced). Another setup
    // with its program number refuses it (`other` names that one) unless `replace`: then the
    // other keeps its routes and loses its number.
    SaveResult save(const Setup &setup, bool replace, QString *other = nullptr) const;
    // False when there was no such setup or its file could not be removed.
    bool remove(const QString &name) const;

private:
    QString pathOf(const QString &name) const;
    bool write(const Setup &setup) const;

    QString m_folder;
};

} // namespace zonvira
