#include "ExitAction.h"

#include <cstdlib>
#include <utility>

namespace zonvira {

namespace {

// The action of the living object; cleared before it runs, so that it runs at most once.
std::function<void()> *s_pending = nullptr;

extern "C" void runAtExit()
{
    ExitAction::runPending();
}

} // namespace

ExitAction::ExitAction(std::function<void()> action)
    : m_action(std::move(action))
{
    // Registered once, by the first object. (Not std::call_once: it keeps its state in thread-local
    // storage of the C++ library, which would make the program need the dynamic loader itself.)
    [[maybe_unused]] static const int registered = std::atexit(runAtExit);
    s_pending = &m_action;
}

ExitAction::~ExitAction()
{
    if (s_pending == &m_action)
        s_pending = nullptr;
}

void ExitAction::runPending()
{
    std::function<void()> *action = std::exchange(s_pending, nullptr);
    if (action && *action)
        (*action)();
}

} // namespace zonvira
