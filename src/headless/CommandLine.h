#pragma once

#include "InputChoice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zonvira {

// What the command line asks for. Without options the program opens its window; --help,
// --version, --list and --headless run without one.
struct CommandLine
{
    enum class Mode {
        Window,
        Help,
        Version,
        List,
        Headless,
        SaveSetup,
        ListSetups,
        DeleteSetup,
        Error
    };

    Mode mode = Mode::Window;
    // Headless only. Inputs and output replace the saved ones, each on its own: --input alone
    // keeps the saved output, --output alone the saved inputs.
    QList<InputChoice> inputs;
    std::optional<QString> output;
    bool quiet = false;
    // Clock and Active Sensing are routed but get no line.
    bool hideClock = false;
    // The input whose clock and transport alone are routed (one of `inputs`, or of the saved
    // inputs when there are none); empty for every input's, or the window's saved choice.
    QString clockFrom;
    int waitSeconds = 0;
    // SaveSetup and DeleteSetup: the setup's name; Headless: the setup to route in place of
    // the saved choice ("" for none).
    QString setupName;
    // SaveSetup: its program number, and whether it takes the number from another setup.
    std::optional<int> program;
    bool replace = false;
    // Headless: the input whose Program Changes switch setups ("" for none).
    QString switchFrom;
    // Mode::Error: what is wrong, one line without the program's name.
    QString error;
};

// Reads `arguments` (the program's name first, as in argv). Qt's own options for the window
// (-platform, -style, ...) are let through to the window and refused with anything else.
CommandLine parseCommandLine(const QStringList &arguments);

// The text of --help: usage, options and exit codes. Needs a QCoreApplication.
QString commandLineHelp();

// The text of --version.
QString versionText();

} // namespace zonvira
