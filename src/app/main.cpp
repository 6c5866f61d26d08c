#include "headless/CommandLine.h"
#include "headless/DeviceListing.h"
#include "headless/ExitCode.h"
#include "headless/HeadlessRun.h"
#include "headless/LinePrinter.h"
#include "headless/SetupCommands.h"
#include "platform/StandardStreams.h"
#include "platform/StopSignals.h"

#include "engine/DeviceInventory.h"
#include "engine/MidiThread.h"
#include "platform/VirtualPorts.h"
#include "portmidi/PortMidiSession.h"
#include "prefs/PrefsFile.h"
#include "prefs/SavedRoutes.h"
#include "prefs/SettingsFile.h"
#include "text/LosslessUtf8.h"
#include "ui/App.h"
#include "ui/ExitAction.h"
#include "ui/Window1.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

using zonvira::CommandLine;
using zonvira::ExitCode;
using zonvira::toInt;

// One line and its newline, flushed at once: whoever reads a headless run's output through a
// pipe (systemd's journal, a script) sees each line as it happens.
void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// An error message as the lines it is printed as: each of its lines after the program's name.
QStringList errorLines(const QString &message)
{
    QStringList lines = message.split(u'\n');
    for (QString &line : lines)
        line.prepend(QStringLiteral("zonvira: "));
    return lines;
}

void printError(const QString &message)
{
    for (const QString &line : errorLines(message))
        printLine(stderr, line);
}

void printOut(const QString &line)
{
    printLine(stdout, line);
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(zonvira::textFromBytes(argv[i])); // as device names are read
    return arguments;
}

int runWindow(int &argc, char **argv)
{
    zonvira::App app(argc, argv);
    // One application id names the desktop file, the icon and the AppStream data.
    const QString appId = QStringLiteral("org.zonvira.Zonvira");
    QGuiApplication::setDesktopFileName(appId);
    QCoreApplication::setApplicationName(QStringLiteral("Zonvira"));
    // The installed theme icon where there is one, else the copy built into the program.
    QApplication::setWindowIcon(
        QIcon::fromTheme(appId, QIcon(QStringLiteral(":/icons/%1.png").arg(appId))));
    // A logout, a kill, Ctrl+C or a closed terminal end the program as closing its window does.
    const zonvira::StopSignals stopSignals(zonvira::StopSignals::HangUp::Stop);
    if (!stopSignals.isValid())
        printError(stopSignals.errorText());
    zonvira::App::closeOnStopSignals(stopSignals);
    zonvira::Window1 window;
    // SIGUSR1 presses Panic, as it does for a run without the window.
    QObject::connect(&stopSignals, &zonvira::StopSignals::panicRequested, &window,
                     &zonvira::Window1::PushButtonPanic_Action);
    // The display gone: Qt ends the process from inside its event handling, and the window's
    // close never comes.
    const zonvira::ExitAction displayLost([&window] { window.closeWithoutWindow(); });
    if (stopSignals.requested()) // while the window opened, before it was shown
        return toInt(ExitCode::Ok);
    window.show();
    return QApplication::exec();
}

int listDevices()
{
    const zonvira::PortMidiSession portMidi;
    if (portMidi.result() != 0) {
        printError(QStringLiteral("PortMidi did not start (error %1)").arg(portMidi.result()));
        return toInt(ExitCode::Failed);
    }
    // Zonvira's own ports are listed as the run would offer them.
    const auto virtualPorts = zonvira::VirtualPorts::make();
    const QStringList lines
        = zonvira::deviceListLines(zonvira::readDeviceInventory(virtualPorts.get()));
    for (const QString &line : lines)
        printLine(stdout, line);
    if (lines.isEmpty())
        printError(QStringLiteral("PortMidi finds no MIDI devices"));
    return toInt(ExitCode::Ok);
}

int runHeadless(const CommandLine &commandLine)
{
    zonvira::StopSignals stopSignals;
    // Whatever holds up the printing, a stop still comes through: nothing here waits on it.
    zonvira::LinePrinter printer;
    const auto printErrorLines = [&printer](const QString &message) {
        for (const QString &line : errorLines(message))
            printer.printError(line);
    };
    if (!stopSignals.isValid()) {
        printErrorLines(stopSignals.errorText());
        return toInt(ExitCode::Failed);
    }
    // The saved choice is read only where the command line leaves something out, and never
    // written.
    zonvira::SavedChoice saved;
    // A setup gives the whole choice: even one without inputs takes none of the saved ones.
    if (commandLine.setupName.isEmpty() && (commandLine.inputs.isEmpty() || !commandLine.output)) {
        const QString path = zonvira::prefsFilePath();
        zonvira::LoadResult loaded = zonvira::LoadResult::Missing;
        saved.prefs = zonvira::loadPrefsFile(path, &loaded);
        if (loaded == zonvira::LoadResult::NotReadable)
            printErrorLines(QStringLiteral("the saved choice cannot be read from %1")
                                .arg(QDir::toNativeSeparators(path)));
        // The window's clock choice and routes go with its saved inputs.
        if (commandLine.inputs.isEmpty() && commandLine.clockFrom.isEmpty())
            saved.clockFrom = zonvira::loadClockFrom();
        if (commandLine.inputs.isEmpty()) {
            zonvira::SavedRoutesRead routes
                = zonvira::loadSavedRoutes(zonvira::savedRoutesFilePath());
            if (!routes.problem.isEmpty())
                printErrorLines(routes.problem);
            saved.routes = std::move(routes.routes);
        }
    }
    zonvira::HeadlessRun run(
        commandLine, saved, [&printer](const QString &line) { printer.print(line); },
        printErrorLines, zonvira::MidiThread::driver());
    QObject::connect(&stopSignals, &zonvira::StopSignals::stopRequested, &run,
                     &zonvira::HeadlessRun::end);
    QObject::connect(&stopSignals, &zonvira::StopSignals::panicRequested, &run,
                     &zonvira::HeadlessRun::panic);
    QObject::connect(&run, &zonvira::HeadlessRun::finished, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);
    QTimer::singleShot(0, &run, &zonvira::HeadlessRun::begin);
    return QCoreApplication::exec();
}

// Everything but the window: no display, no platform plugin.
int runWithoutWindow(int &argc, char **argv, const CommandLine &commandLine)
{
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zonvira"));
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
        std::fputs(zonvira::commandLineHelp().toUtf8().constData(), stdout);
        return toInt(ExitCode::Ok);
    case CommandLine::Mode::Version:
        printLine(stdout, zonvira::versionText());
        return toInt(ExitCode::Ok);
    case CommandLine::Mode::List:
        return listDevices();
    case CommandLine::Mode::Headless:
        if (const std::optional<CommandLine> routed
            = zonvira::withSetup(commandLine, zonvira::SetupStore(), printError))
            return runHeadless(*routed);
        return toInt(ExitCode::Usage);
    case CommandLine::Mode::SaveSetup:
        return toInt(zonvira::saveSetup(commandLine, zonvira::SetupStore(), printOut, printError));
    case CommandLine::Mode::ListSetups:
        return toInt(zonvira::listSetups(zonvira::SetupStore(), printOut, printError));
    case CommandLine::Mode::DeleteSetup:
        return toInt(
            zonvira::deleteSetup(commandLine, zonvira::SetupStore(), printOut, printError));
    case CommandLine::Mode::Error:
    case CommandLine::Mode::Window:
        break;
    }
    printError(commandLine.error);
    printError(QStringLiteral("try 'zonvira --help' for more information"));
    return toInt(ExitCode::Usage);
}

} // namespace

int main(int argc, char *argv[])
{
    zonvira::openStandardStreams();
    const CommandLine commandLine = zonvira::parseCommandLine(argumentList(argc, argv));
    if (commandLine.mode == CommandLine::Mode::Window)
        return runWindow(argc, argv);
    return runWithoutWindow(argc, argv, commandLine);
}
