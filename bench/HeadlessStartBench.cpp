// A headless start from a saved choice of many input names: the preferences file read and
// decoded, the selection made, the absent names found and reported, and the routing settings
// made, against 32 devices of which none carries a saved name but one. Every name in the file is
// different, as in a file made to hurt; the time per name must stay flat as the names grow.
#include "BenchSupport.h"

#include "headless/CommandLine.h"
#include "headless/HeadlessSelection.h"
#include "prefs/PrefsFile.h"

#include <benchmark/benchmark.h>

namespace bench {
namespace {

void BM_HeadlessStartFromSavedNames(benchmark::State &state)
{
    const auto names = static_cast<qsizetype>(state.range(0));
    zonvira::StoredPrefs stored;
    stored.outputName = QStringLiteral("Synth");
    for (qsizetype i = 0; i < names; ++i) {
        stored.inputNames.append(QStringLiteral("Saved input %1").arg(i));
        stored.inputChannels.append(QString());
    }
    const QByteArray file = zonvira::encodePrefs(stored);
    zonvira::DeviceInventory devices;
    for (int id = 0; id < 32; ++id) {
        devices.names.append(id == 0       ? QStringLiteral("Synth")
                                 : id == 1 ? QStringLiteral("Saved input 0")
                                           : QStringLiteral("Port %1").arg(id));
        devices.hasInput.append(id != 0);
        devices.hasOutput.append(id == 0);
    }
    zonvira::CommandLine commandLine;
    commandLine.mode = zonvira::CommandLine::Mode::Headless;

    qsizetype work = 0;
    for (auto _ : state) {
        const zonvira::HeadlessSelection selection
            = zonvira::headlessSelection(commandLine, zonvira::decodePrefs(file));
        const QStringList absent = zonvira::absentNames(selection, devices);
        const QString report = zonvira::absenceReport(selection, devices);
        const zonvira::RoutingSettings settings = zonvira::routingSettings(selection, devices);
        work += absent.size() + report.size() + settings.inputNames.size();
    }
    benchmark::DoNotOptimize(work);
    state.SetItemsProcessed(state.iterations() * names);
}

} // namespace

void registerHeadlessStartBenchmarks()
{
    const std::int64_t most = sizes().smoke ? 1024 : 131'072;
    BENCHMARK(BM_HeadlessStartFromSavedNames)
        ->RangeMultiplier(8)
        ->Range(1024, most)
        ->Unit(benchmark::kMillisecond);
}

} // namespace bench
