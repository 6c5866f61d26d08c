// Latency probe for a MIDI router on the ALSA sequencer.
//
// Makes two sequencer clients of its own: "Zonvira Probe Out" sends, "Zonvira Probe In" receives.
// The router under test reads the first and writes into the second. Start the probe before the
// router, so that a router enumerating its devices once at start-up sees both ports.
//
// With --inputs N (N > 1) the sending client has N ports, "Zonvira Probe Out 1" to
// "Zonvira Probe Out N", and the messages of each rate are spread over them pair by pair (a Note
// On and its Note Off leave through the same port): the router merges N inputs into one output.
//
// Once a message sent comes back (the router is wired up), the probe reads the router's process
// id from a file, measures the router's CPU with no traffic, then sends Note On/Off at each rate
// for a few seconds on absolute deadlines and prints one line per rate: sent, lost, median, p99
// and max latency (time from the send call to the receive call, CLOCK_MONOTONIC) and the
// router's CPU per message (utime + stime of all its threads, /proc/PID/stat); a THREADS line
// after it shows that CPU thread by thread, with how often each thread went to sleep
// (name:ms/wakes).
//
// Every message carries its number in channel, note and velocity (17 bits), so a lost or late
// message is told apart from the next one.
#include <alsa/asoundlib.h>

#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kIdBits = 17;
constexpr std::uint32_t kIdCount = 1u << kIdBits;

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepUntil(std::int64_t deadlineNs)
{
    timespec ts{};
    ts.tv_sec = deadlineNs / 1000000000;
    ts.tv_nsec = deadlineNs % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) { }
}

[[noreturn]] void fail(const std::string &what, int err = 0)
{
    std::fprintf(stderr, "latency_probe: %s%s%s\n", what.c_str(), err ? ": " : "",
                 err ? snd_strerror(err) : "");
    std::exit(1);
}

// CPU time (utime + stime) in milliseconds and command name from a /proc .../stat file; a CPU
// time of -1 when it cannot be read.
std::pair<double, std::string> statCpuMs(const std::string &path)
{
    std::ifstream stat(path);
    std::string text;
    if (!std::getline(stat, text))
        return { -1, {} };
    // The command name may hold blanks and parentheses: fields are counted after the last ')'.
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return { -1, {} };
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return { double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK)),
             text.substr(open + 1, close - open - 1) };
}

// CPU time of a process, all threads, in milliseconds; -1 when it cannot be read.
double processCpuMs(pid_t pid)
{
    return statCpuMs("/proc/" + std::to_string(pid) + "/stat").first;
}

// How often a thread has gone to sleep of its own accord (voluntary_ctxt_switches in its status
// file): about how often it woke; -1 when it cannot be read.
long long voluntarySwitches(const std::string &statusPath)
{
    std::ifstream status(statusPath);
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return -1;
}

struct ThreadUse
{
    std::string name;
    double cpuMs = 0;
    long long wakes = 0;
};

// CPU time and wake-ups of each thread of a process by thread id.
std::map<std::string, ThreadUse> threadCpuMs(pid_t pid)
{
    std::map<std::string, ThreadUse> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return threads;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        const auto [ms, name] = statCpuMs(task + "/stat");
        if (ms >= 0)
            threads[entry->d_name] = { name, ms, voluntarySwitches(task + "/status") };
    }
    closedir(dir);
    return threads;
}

// Each thread's CPU (ms) and wake-ups since `before`, as " name:ms/wakes" for every thread
// that ran; `wakes` gets the wake-ups of all threads together.
std::string threadUseSince(const std::map<std::string, ThreadUse> &before, pid_t pid,
                           long long *wakes)
{
    std::string text;
    *wakes = 0;
    for (const auto &[tid, thread] : threadCpuMs(pid)) {
        const auto then = before.find(tid);
        const bool seen = then != before.end();
        const double ms = thread.cpuMs - (seen ? then->second.cpuMs : 0);
        const long long woke = thread.wakes - (seen ? then->second.wakes : 0);
        *wakes += woke;
        if (ms > 0 || woke > 0)
            text += " " + thread.name + ":" + std::to_string(std::lround(ms)) + "/"
                + std::to_string(woke);
    }
    return text;
}

// Busy and total jiffies of the whole machine (first line of /proc/stat).
void machineJiffies(unsigned long long *busy, unsigned long long *total)
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    unsigned long long value = 0, sum = 0, idle = 0;
    for (int index = 0; index < 8 && stat >> value; ++index) {
        sum += value;
        if (index == 3 || index == 4) // idle, iowait
            idle += value;
    }
    *busy = sum - idle;
    *total = sum;
}

struct Options
{
    std::string pidFile;
    std::vector<int> rates{ 100, 1000, 3000 };
    double seconds = 3.0;
    double idleSeconds = 5.0;
    double drainSeconds = 2.0;
    double connectTimeout = 120.0;
    std::string label = "router";
    std::vector<pid_t> otherPids; // CPU also reported for these (the X server)
    bool realtime = true;
    int inputs = 1; // the router's inputs: ports of the sending client
};

// The probe stands for the hardware on the other side of the router: its sender keeps to its
// schedule and its receiver takes a message as soon as it arrives, whatever the router does
// with the CPU. Both run at a real-time priority when the system allows it.
void raisePriority(bool realtime)
{
    if (!realtime)
        return;
    sched_param param{};
    param.sched_priority = 50;
    const int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (err != 0)
        std::fprintf(stderr, "latency_probe: no real-time priority (%s)\n", std::strerror(err));
}

class Probe
{
public:
    Probe(bool realtime, int inputs)
    {
        int err = snd_seq_open(&m_out, "default", SND_SEQ_OPEN_OUTPUT, 0);
        if (err < 0)
            fail("cannot open the sequencer", err);
        snd_seq_set_client_name(m_out, "Zonvira Probe Out");
        for (int k = 1; k <= inputs; ++k) {
            const std::string name
                = inputs == 1 ? "Zonvira Probe Out" : "Zonvira Probe Out " + std::to_string(k);
            const int port = snd_seq_create_simple_port(
                m_out, name.c_str(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
            if (port < 0)
                fail("cannot create an output port", port);
            m_outPorts.push_back(port);
        }

        err = snd_seq_open(&m_in, "default", SND_SEQ_OPEN_INPUT, 0);
        if (err < 0)
            fail("cannot open the sequencer", err);
        snd_seq_set_client_name(m_in, "Zonvira Probe In");
        m_inPort = snd_seq_create_simple_port(
            m_in, "Zonvira Probe In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (m_inPort < 0)
            fail("cannot create the input port", m_inPort);
        // Room for every message of a second at the highest rate, so that the probe's own
        // input pool never is what loses messages.
        snd_seq_set_client_pool_input(m_in, 2000);
        snd_seq_set_input_buffer_size(m_in, 256 * 1024);

        m_sendNs.assign(kIdCount, 0);
        m_recvNs.assign(kIdCount, 0);
        m_receiver = std::thread([this, realtime] {
            raisePriority(realtime);
            receive();
        });
    }

    ~Probe()
    {
        m_quit = true;
        // Wake the receiver with a message of our own to our own input port.
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, m_outPorts.front());
        snd_seq_ev_set_dest(&ev, snd_seq_client_id(m_in), m_inPort);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_controller(&ev, 0, 0, 0);
        snd_seq_event_output_direct(m_out, &ev);
        m_receiver.join();
        snd_seq_close(m_in);
        snd_seq_close(m_out);
    }

    void printAddresses() const
    {
        std::printf("probe out %d:%d..%d, probe in %d:%d\n", snd_seq_client_id(m_out),
                    m_outPorts.front(), m_outPorts.back(), snd_seq_client_id(m_in), m_inPort);
        std::fflush(stdout);
    }

    // Sends message `id` to everyone subscribed to its output port; even ids are Note On, odd
    // ones Note Off, and a Note On and its Note Off leave through the same port.
    void send(std::uint32_t id)
    {
        const int channel = int(id & 0x0F);
        const int note = int((id >> 4) & 0x7F);
        const int velocity = int(((id >> 11) & 0x3F) + 1);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, m_outPorts[(id / 2) % m_outPorts.size()]);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        if (id % 2 == 0)
            snd_seq_ev_set_noteon(&ev, channel, note, velocity);
        else
            snd_seq_ev_set_noteoff(&ev, channel, note, velocity);
        m_sendNs[id] = nowNs();
        const int err = snd_seq_event_output_direct(m_out, &ev);
        if (err < 0)
            ++m_sendErrors;
    }

    // Sends a message now and then until one comes back; false if none did within `timeout`.
    bool waitForRoundTrip(double timeout)
    {
        const std::int64_t end = nowNs() + std::int64_t(timeout * 1e9);
        std::uint32_t id = kIdCount - 2;
        const std::uint64_t before = m_received.load();
        while (nowNs() < end) {
            send(id);
            sleepUntil(nowNs() + 200000000);
            if (m_received.load() != before)
                return true;
        }
        return false;
    }

    struct Result
    {
        int rate = 0;
        std::uint32_t sent = 0;
        std::uint32_t received = 0;
        std::uint64_t strays = 0;
        double sendSeconds = 0;
        double lateMs = 0; // how far the sender fell behind its schedule at worst
        double median = 0, p99 = 0, max = 0;
        double cpuMs = 0;
        // "name:ms/wakes" for each of the router's threads that used any CPU
        std::string threadCpu;
        std::vector<double> otherCpuMs;
        double machineBusy = 0;
    };

    Result run(int rate, double seconds, double drainSeconds, pid_t router,
               const std::vector<pid_t> &others)
    {
        Result result;
        result.rate = rate;
        const auto count = std::uint32_t(std::lround(rate * seconds));
        if (count >= kIdCount - 2)
            fail("too many messages for one rate");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::fill(m_recvNs.begin(), m_recvNs.end(), 0);
            std::fill(m_sendNs.begin(), m_sendNs.end(), 0);
            m_strays = 0;
        }
        const double cpuBefore = processCpuMs(router);
        const auto threadsBefore = threadCpuMs(router);
        std::vector<double> othersBefore;
        for (pid_t pid : others)
            othersBefore.push_back(processCpuMs(pid));
        unsigned long long busy0 = 0, total0 = 0, busy1 = 0, total1 = 0;
        machineJiffies(&busy0, &total0);

        const std::int64_t start = nowNs() + 1000000;
        const std::int64_t period = 1000000000 / rate;
        for (std::uint32_t id = 0; id < count; ++id) {
            const std::int64_t due = start + std::int64_t(id) * period;
            sleepUntil(due);
            result.lateMs = std::max(result.lateMs, double(nowNs() - due) / 1e6);
            send(id);
        }
        const std::int64_t lastSend = nowNs();
        result.sendSeconds = double(lastSend - start) / 1e9;
        // Late messages still count as received, up to the end of the drain.
        const std::int64_t drainEnd = lastSend + std::int64_t(drainSeconds * 1e9);
        while (nowNs() < drainEnd) {
            if (m_receivedInRun(count) == count)
                break;
            sleepUntil(nowNs() + 20000000);
        }
        // The router's CPU for this rate covers sending and the drain of its backlog.
        result.cpuMs = processCpuMs(router) - cpuBefore;
        long long wakes = 0;
        result.threadCpu = threadUseSince(threadsBefore, router, &wakes);
        for (std::size_t k = 0; k < others.size(); ++k)
            result.otherCpuMs.push_back(processCpuMs(others[k]) - othersBefore[k]);
        machineJiffies(&busy1, &total1);
        result.machineBusy = total1 > total0 ? double(busy1 - busy0) / double(total1 - total0) : 0;

        std::vector<double> latencies;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::uint32_t id = 0; id < count; ++id) {
                if (m_recvNs[id] != 0)
                    latencies.push_back(double(m_recvNs[id] - m_sendNs[id]) / 1e6);
            }
            result.strays = m_strays;
        }
        result.sent = count;
        result.received = std::uint32_t(latencies.size());
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            auto at = [&](double q) {
                const auto index = std::size_t(std::ceil(q * double(latencies.size()))) - 1;
                return latencies[std::min(index, latencies.size() - 1)];
            };
            result.median = at(0.5);
            result.p99 = at(0.99);
            result.max = latencies.back();
        }
        return result;
    }

    std::uint64_t sendErrors() const { return m_sendErrors; }

private:
    std::uint32_t m_receivedInRun(std::uint32_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::uint32_t n = 0;
        for (std::uint32_t id = 0; id < count; ++id)
            n += m_recvNs[id] != 0;
        return n;
    }

    void receive()
    {
        while (!m_quit) {
            snd_seq_event_t *ev = nullptr;
            const int err = snd_seq_event_input(m_in, &ev);
            const std::int64_t at = nowNs();
            if (err < 0 || !ev)
                continue; // -ENOSPC: the input pool overran (counted as lost by the numbers)
            std::uint32_t id = 0;
            if (ev->type == SND_SEQ_EVENT_NOTEON || ev->type == SND_SEQ_EVENT_NOTEOFF) {
                id = std::uint32_t(ev->data.note.channel & 0x0F)
                    | (std::uint32_t(ev->data.note.note & 0x7F) << 4)
                    | (std::uint32_t((ev->data.note.velocity - 1) & 0x3F) << 11);
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_strays;
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sendNs[id] != 0 && m_recvNs[id] == 0)
                m_recvNs[id] = at;
            else
                ++m_strays; // a duplicate, or one left over from the round trip
            ++m_received;
        }
    }

    snd_seq_t *m_out = nullptr;
    snd_seq_t *m_in = nullptr;
    std::vector<int> m_outPorts;
    int m_inPort = -1;
    std::thread m_receiver;
    std::atomic<bool> m_quit{ false };
    std::atomic<std::uint64_t> m_received{ 0 };
    std::mutex m_mutex;
    std::vector<std::int64_t> m_sendNs;
    std::vector<std::int64_t> m_recvNs;
    std::uint64_t m_strays = 0;
    std::uint64_t m_sendErrors = 0;
};

pid_t waitForPidFile(const std::string &path, double timeout)
{
    const std::int64_t end = nowNs() + std::int64_t(timeout * 1e9);
    while (nowNs() < end) {
        std::ifstream file(path);
        long pid = 0;
        if (file >> pid && pid > 0)
            return pid_t(pid);
        sleepUntil(nowNs() + 100000000);
    }
    fail("no process id in " + path);
}

std::vector<int> parseRates(const char *text)
{
    std::vector<int> rates;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        rates.push_back(std::stoi(item));
    return rates;
}

void usage()
{
    std::fprintf(
        stderr,
        "usage: latency_probe --pid-file FILE [--label NAME] [--rates 100,1000,3000]\n"
        "                     [--seconds 3] [--idle 5] [--drain 2] [--connect-timeout 120]\n"
        "                     [--also-pid PID]... [--no-realtime] [--inputs N]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--pid-file")
            options.pidFile = value();
        else if (arg == "--label")
            options.label = value();
        else if (arg == "--rates")
            options.rates = parseRates(value());
        else if (arg == "--seconds")
            options.seconds = std::atof(value());
        else if (arg == "--idle")
            options.idleSeconds = std::atof(value());
        else if (arg == "--drain")
            options.drainSeconds = std::atof(value());
        else if (arg == "--connect-timeout")
            options.connectTimeout = std::atof(value());
        else if (arg == "--no-realtime")
            options.realtime = false;
        else if (arg == "--inputs")
            options.inputs = std::max(1, std::atoi(value()));
        else if (arg == "--also-pid")
            options.otherPids.push_back(pid_t(std::atol(value())));
        else
            usage();
    }
    if (options.pidFile.empty())
        usage();

    raisePriority(options.realtime);
    Probe probe(options.realtime, options.inputs);
    probe.printAddresses();
    std::printf("probe ready\n");
    std::fflush(stdout);
    if (!probe.waitForRoundTrip(options.connectTimeout))
        fail("nothing came back through the router");
    const pid_t router = waitForPidFile(options.pidFile, 10);
    // Let the router settle after the first message (its first paint, a late layout).
    sleepUntil(nowNs() + 2000000000);

    const double idleBefore = processCpuMs(router);
    const auto idleThreadsBefore = threadCpuMs(router);
    unsigned long long busy0 = 0, total0 = 0, busy1 = 0, total1 = 0;
    machineJiffies(&busy0, &total0);
    const std::int64_t idleStart = nowNs();
    sleepUntil(idleStart + std::int64_t(options.idleSeconds * 1e9));
    const double idleMs = processCpuMs(router) - idleBefore;
    const double idleWallMs = double(nowNs() - idleStart) / 1e6;
    machineJiffies(&busy1, &total1);
    const double machineIdleBusy
        = total1 > total0 ? double(busy1 - busy0) / double(total1 - total0) : 0;
    long long idleWakes = 0;
    const std::string idleThreads = threadUseSince(idleThreadsBefore, router, &idleWakes);
    std::printf("RESULT %s idle cpu_ms %.0f over %.0f ms = %.1f %% of one CPU"
                " (whole machine busy %.1f %%) wakes %lld\n",
                options.label.c_str(), idleMs, idleWallMs, 100.0 * idleMs / idleWallMs,
                100.0 * machineIdleBusy, idleWakes);
    std::printf("THREADS %s idle cpu_ms%s\n", options.label.c_str(), idleThreads.c_str());
    std::fflush(stdout);

    for (int rate : options.rates) {
        const auto r
            = probe.run(rate, options.seconds, options.drainSeconds, router, options.otherPids);
        std::printf(
            "RESULT %s rate %d sent %u lost %u median_ms %.2f p99_ms %.2f max_ms %.2f"
            " cpu_ms %.0f cpu_ms_per_msg %.3f send_s %.2f strays %" PRIu64 " machine_busy %.1f"
            " late_ms %.1f",
            options.label.c_str(), r.rate, r.sent, r.sent - r.received, r.median, r.p99, r.max,
            r.cpuMs, r.cpuMs / r.sent, r.sendSeconds, r.strays, 100.0 * r.machineBusy, r.lateMs);
        for (std::size_t k = 0; k < r.otherCpuMs.size(); ++k)
            std::printf(" other_pid_%d_cpu_ms %.0f", int(options.otherPids[k]), r.otherCpuMs[k]);
        std::printf("\n");
        if (!r.threadCpu.empty())
            std::printf("THREADS %s rate %d cpu_ms%s\n", options.label.c_str(), r.rate,
                        r.threadCpu.c_str());
        std::fflush(stdout);
        sleepUntil(nowNs() + 1000000000);
    }
    if (probe.sendErrors())
        std::printf("probe: %" PRIu64 " sends failed\n", probe.sendErrors());
    return 0;
}
