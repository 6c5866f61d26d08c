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

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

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

// One line: how many gaps between take-ins fell within each bound (a gap of over 2 s is a pause
// of the traffic, not counted), and the longest counted.
void printTakeInGaps(const std::vector<qint64> &takeIns)
{
    constexpr std::array<qint64, 5> kBounds{ 50, 100, 200, 500, 1000 };
    std::array<int, kBounds.size() + 1> counts{};
    qint64 longest = 0;
    for (std::size_t k = 1; k < takeIns.size(); ++k) {
        const qint64 gap = takeIns[k] - takeIns[k - 1];
        if (gap > 2000)
            continue;
        longest = std::max(longest, gap);
        std::size_t bucket = 0;
        while (bucket < kBounds.size() && gap > kBounds[bucket])
            ++bucket;
        ++counts[bucket];
    }
    std::printf("latency_router: TAKE-INS %zu gaps_ms <=50:%d <=100:%d <=200:%d <=500:%d "
                "<=1000:%d <=2000:%d longest:%lld\n",
                takeIns.size(), counts[0], counts[1], counts[2], counts[3], counts[4], counts[5],
                static_cast<long long>(longest));
    std::fflush(stdout);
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

    // When the list takes new rows in: the newest line waits for the next take-in to be on
    // screen, so the gaps between take-ins while rows come bound how late it can be.
    std::vector<qint64> takeIns;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(window.ListboxStatus(), &zonvira::StatusLogView::rowsTakenIn, &window,
                     [&takeIns, &clock] { takeIns.push_back(clock.elapsed()); });

    if (::pipe(g_signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(
        &notifier, &QSocketNotifier::activated, &window, [&window, &logFile, &takeIns] {
            window.close(); // stops the run, releasing what sounds, as closing the window does
            printTakeInGaps(takeIns);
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
