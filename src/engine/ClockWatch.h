#pragma once

#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace zonvira {

// Which of a run's inputs send clock at once. Fed, at each take, with the inputs seen sending a
// clock since the take before; once two or more have each sent one within kTogether, it answers
// them all, to be told, once per run for each such set of inputs. The output hears every one of
// them, and a synth that follows the clock runs at their sum.
class ClockWatch
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kTogether{ 1000 };

    // A new run: nothing seen, nothing told.
    void reset();
    // `inputs` (positions in the run) sent a clock since the last call, which was just before
    // `now`. Answers the inputs to tell of, ascending: every input that sent one within
    // kTogether up to now, when they are two or more and that set was not told yet this run;
    // otherwise none.
    std::vector<int> seen(const std::vector<int> &inputs, Clock::time_point now);

private:
    std::map<int, Clock::time_point> m_lastClock;
    std::set<std::vector<int>> m_told;
};

} // namespace zonvira
