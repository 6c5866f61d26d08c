#pragma once

#include "CommandLine.h"
#include "ExitCode.h"

#include "prefs/SetupStore.h"

#include <QString>

#include <functional>
#include <optional>

namespace zonvira {

// The setup commands of the command line, each to its end without a run: what they print goes
// to `out` a line at a time, what went wrong to `err`; each answers the exit status.
using SetupLineSink = std::function<void(const QString &)>;

// --save-setup NAME: the --input (shaped), --output and --clock-from given, with --program.
ExitCode saveSetup(const CommandLine &commandLine, const SetupStore &store,
                   const SetupLineSink &out, const SetupLineSink &err);
// --list-setups: one a line, "NAME<TAB>PROGRAM<TAB>OUTPUT<TAB>INPUTS" (program "-" for none;
// inputs as --input takes them, each with its shape in short).
ExitCode listSetups(const SetupStore &store, const SetupLineSink &out, const SetupLineSink &err);
// --delete-setup NAME.
ExitCode deleteSetup(const CommandLine &commandLine, const SetupStore &store,
                     const SetupLineSink &out, const SetupLineSink &err);

// --headless --setup NAME: the command line with the setup's inputs, output and clock source
// in place of the option, as if they had been given; nothing when there is no such setup or it
// cannot be read (`err` says so, with the setups there are).
std::optional<CommandLine> withSetup(const CommandLine &commandLine, const SetupStore &store,
                                     const SetupLineSink &err);

} // namespace zonvira
