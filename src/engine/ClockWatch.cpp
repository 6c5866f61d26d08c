/*
 * Keeps each input's last clock time and the sets already told, until reset() clears both.
 */
#include "ClockWatch.h"

namespace zonvira {

void ClockWatch::reset()
{
    m_lastClock.clear();
    m_told.clear();
}

std::vector<int> ClockWatch::seen(const std::vector<int> &inputs, Clock::time_point now)
{
    if (inputs.empty())
        return {};
    for (const int k : inputs)
        m_lastClock[k] = now;
    std::vector<int> together;
    for (const auto &[k, last] : m_lastClock) {
        if (now - last <= kTogether)
            together.push_back(k);
    }
    // The map's ascending order makes equal sets equal vectors, so insert() fails for a set told
    // before.
    if (together.size() < 2 || !m_told.insert(together).second)
        return {};
    return together;
}

} // namespace zonvira
