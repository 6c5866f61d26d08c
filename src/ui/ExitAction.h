#pragma once

#include <functional>

namespace zonvira {

// One action that runs should the process end through exit() while the object lives: Qt's X11
// platform calls exit(1) from its event handling when the connection to the display breaks (an
// ssh -X session dropped, the X server gone), which skips everything main() would still have
// done, and runs only what atexit() holds. Nothing runs when the object goes out of scope. One
// object at a time; it is made, ended and run on the thread that calls exit().
class ExitAction
{
public:
    explicit ExitAction(std::function<void()> action);
    ~ExitAction();
    ExitAction(const ExitAction &) = delete;
    ExitAction &operator=(const ExitAction &) = delete;

    // Runs the action of the living object, if it has not run yet: what exit() calls.
    static void runPending();

private:
    std::function<void()> m_action;
};

} // namespace zonvira
