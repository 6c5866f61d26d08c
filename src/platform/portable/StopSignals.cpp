// The stop signals where there is no self-pipe: the C library's signal() with a handler that
// only notes the signal, and a timer on the event loop that looks at the note. A stop is seen
// within kLookPeriod, and so is a panic asked for with SIGUSR1 where the system has it (POSIX
// systems do; Windows has no such signal, and there a panic comes only from the window). The
// panic has a note of its own, so that it never overwrites a stop's.

#include "platform/StopSignals.h"

#include <QTimer>

#include <array>
#include <csignal>
#include <utility>

namespace zonvira {

namespace {

constexpr int kLookPeriodMs = 50;

// The last signal caught and not yet delivered; 0 for none. -1 while no StopSignals exists.
volatile std::sig_atomic_t s_caught = -1;

// A panic signal caught and not yet delivered.
volatile std::sig_atomic_t s_panicCaught = 0;

extern "C" void onStopSignal(int signalNumber)
{
    s_caught = signalNumber;
}

#ifdef SIGUSR1
extern "C" void onPanicSignal(int /*signalNumber*/)
{
    s_panicCaught = 1;
}
#endif

} // namespace

struct StopSignals::Catcher
{
    Catcher() = default;
    Catcher(const Catcher &) = delete;
    Catcher &operator=(const Catcher &) = delete;
    ~Catcher()
    {
        for (const auto &[signalNumber, handler] : previous) {
            if (signalNumber != 0 && handler != SIG_ERR)
                std::signal(signalNumber, handler);
        }
        s_caught = -1;
        s_panicCaught = 0;
    }

    bool install(int signalNumber, void (*handler)(int))
    {
        auto &slot = previous[installed++];
        slot.first = signalNumber;
        slot.second = std::signal(signalNumber, handler);
        return slot.second != SIG_ERR;
    }

    QTimer look;
    std::array<std::pair<int, void (*)(int)>, 5> previous{};
    std::size_t installed = 0;
};

StopSignals::StopSignals(HangUp hangUp, QObject *parent)
    : QObject(parent)
{
    if (s_caught >= 0) {
        m_errorText = QStringLiteral("stop signals are watched already");
        return;
    }
    s_caught = 0;
    auto catcher = std::make_unique<Catcher>();
    bool installed = catcher->install(SIGINT, onStopSignal);
    installed = catcher->install(SIGTERM, onStopSignal) && installed;
#ifdef SIGHUP
    installed
        = catcher->install(SIGHUP, hangUp == HangUp::Stop ? onStopSignal : SIG_IGN) && installed;
#else
    Q_UNUSED(hangUp)
#endif
#ifdef SIGPIPE
    installed = catcher->install(SIGPIPE, SIG_IGN) && installed;
#endif
#ifdef SIGUSR1
    installed = catcher->install(SIGUSR1, onPanicSignal) && installed;
#endif
    if (!installed)
        m_errorText = QStringLiteral("cannot handle the stop signals");
    connect(&catcher->look, &QTimer::timeout, this, [this] {
        const int signalNumber = s_caught;
        if (signalNumber > 0) {
            s_caught = 0;
            deliver(signalNumber);
        }
#ifdef SIGUSR1
        if (s_panicCaught != 0) {
            s_panicCaught = 0;
            deliver(SIGUSR1);
        }
#endif
    });
    catcher->look.start(kLookPeriodMs);
    m_catcher = std::move(catcher);
}

StopSignals::~StopSignals() = default;

} // namespace zonvira
