// The program as a user runs it, wired up for the latency probe: the real window on the real
// PortMidi, shown, with the probe's output ports ticked as the inputs and the probe's input port
// ticked as the output, Start pressed and the Status page left showing. Then it runs the event
// loop until it is terminated (SIGTERM or SIGINT close the window as the user would).
//
//   latency_router [--input NAME]... [--output NAME] [--pid-file FILE] [--page N] [--log-file FILE]
//
// Without --input the input is "Zonvira Probe Out"; each --input ticks one more. With --log-file,
// every line the Status list shows is written to FILE, one a line, once the run has stopped.
//
// Start the probe first: PortMidi lists the devices once, when it is initialised.
#include "ui/App.h"
#include "ui/StatusLogView.h"
#include "ui/Window1.h"

#include <QFile>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Ticks the row named `name` (trailing blanks aside); false when there is none.
bool tickRow(QTableWidget *list, const QString &name)
{
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text().trimmed() == name) {
            list->item(row, 0)->setCheckState(Qt::Checked);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList inputs;
    QString output = QStringLiteral("Zonvira Probe In");
    QString pidFile;
    QString logFile;
    int page = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (arg == QLatin1String("--input"))
            inputs.append(value);
        else if (arg == QLatin1String("--output"))
            output = value;
        else if (arg == QLatin1String("--pid-file"))
            pidFile = value;
        else if (arg == QLatin1String("--page"))
            page = value.toInt();
        else if (arg == QLatin1String("--log-file"))
            logFile = value;
    }

    // Preferences of its own, so that neither the user's choices nor this run's leak across.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    int appArgc = 1;
    zonvira::App app(appArgc, argv);
    zonvira::Window1 window;
    window.show();

    if (inputs.isEmpty())
        inputs.append(QStringLiteral("Zonvira Probe Out"));
    for (const QString &input : inputs) {
        if (!tickRow(window.ListboxInputDevices(), input)) {
            std::fprintf(stderr, "latency_router: no input named %s\n", qPrintable(input));
            return 1;
        }
    }
    if (!tickRow(window.ListboxOutputDevices(), output)) {
        std::fprintf(stderr, "latency_router: no output named %s\n", qPrintable(output));
        return 1;
    }
    window.TabPanel1()->setCurrentIndex(page);
    window.PushButtonStart()->click();
    for (int row = 0; row < window.statusLog()->count(); ++row)
        std::printf("latency_router: %s\n", qPrintable(window.statusLog()->line(row)));
    if (!window.PushButtonStop()->isEnabled()) {
        std::fprintf(stderr, "latency_router: the run did not start\n");
        return 1;
    }
    std::fflush(stdout);

    if (::pipe(g_signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &window, [&window, &logFile] {
        window.close(); // stops the run, releasing what sounds, as closing the window does
        if (!logFile.isEmpty()) {
            QFile file(logFile);
            if (file.open(QIODevice::WriteOnly)) {
                const QAbstractItemModel *shown = window.ListboxStatus()->model();
                for (int row = 0; row < shown->rowCount(); ++row)
                    file.write(shown->index(row, 0).data().toString().toUtf8() + '\n');
            }
        }
        QApplication::quit();
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    if (!pidFile.isEmpty()) {
        QFile file(pidFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(qint64(::getpid())) + '\n');
    }
    return QApplication::exec();
}
