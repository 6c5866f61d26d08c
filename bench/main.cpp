// zonvira_bench [--smoke] [Google Benchmark options]
// --smoke: small logs, for CI to check that every benchmark still runs (pair it with
// --benchmark_min_time=0.01). Run with QT_QPA_PLATFORM=offscreen where there is no display.
// Exits non-zero when a benchmark found the pump losing messages or the log losing lines.
#include "BenchSupport.h"

#include <QApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace bench {
void registerPumpBenchmarks();
void registerLogMemoryBenchmarks();
void registerAppendBenchmarks();
void registerCopyBenchmarks();
void registerHeadlessStartBenchmarks();
} // namespace bench

int main(int argc, char *argv[])
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            bench::sizes().smoke = true;
            bench::sizes().longLog = 20'000;
            bench::sizes().memoryLines = 20'000;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    // Keep the window away from the user's own settings file.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(count, args.data());

    bench::registerPumpBenchmarks();
    bench::registerLogMemoryBenchmarks();
    bench::registerAppendBenchmarks();
    bench::registerCopyBenchmarks();
    bench::registerHeadlessStartBenchmarks();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return bench::anyFailed() ? 1 : 0;
}
