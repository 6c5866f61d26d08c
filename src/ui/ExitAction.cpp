#include "ExitAction.h"

#include <cstdlib>
#include <mutex>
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
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(runAtExit); });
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
