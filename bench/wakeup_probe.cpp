// How the two ways of waking a MIDI thread about every millisecond behave on this machine:
// PortTime's callback (Pt_Start(1, ...), as PortMidi's own examples forward MIDI) and a
// std::thread that sleeps 1 ms between passes. For each: wake-ups a second, how late a wake-up
// came after the previous one (median, p99, max), and the CPU the process used per second.
//
//   wakeup_probe [SECONDS]        default 3 s for each
#include <porttime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Wakeups
{
    std::vector<double> gapsMs;
    Clock::time_point last;

    void wake()
    {
        const Clock::time_point now = Clock::now();
        if (last != Clock::time_point{})
            gapsMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void report(const char *name, std::vector<double> gaps, double seconds, double cpu)
{
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) { return gaps[std::size_t(q * double(gaps.size() - 1))]; };
    std::printf(
        "%-22s %8.0f wake-ups/s  gap median %.3f ms  p99 %.3f ms  max %.3f ms  CPU %.1f %%\n", name,
        double(gaps.size()) / seconds, at(0.5), at(0.99), gaps.back(), 100.0 * cpu / seconds);
}

Wakeups g_portTime;

void portTimeCallback(PtTimestamp, void *)
{
    g_portTime.wake();
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    double cpu = cpuSeconds();
    Pt_Start(1, portTimeCallback, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Pt_Stop();
    report("Pt_Start(1)", g_portTime.gapsMs, seconds, cpuSeconds() - cpu);

    Wakeups sleeper;
    std::atomic<bool> stop{ false };
    cpu = cpuSeconds();
    std::thread thread([&] {
        while (!stop.load(std::memory_order_acquire)) {
            sleeper.wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true, std::memory_order_release);
    thread.join();
    report("thread, sleep_for 1 ms", sleeper.gapsMs, seconds, cpuSeconds() - cpu);
    return 0;
}
