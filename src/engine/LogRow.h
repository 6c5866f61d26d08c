#pragma once

#include <cstdint>

namespace zonvira {

// One routed message as it arrived (before its channel is forced), and the position of its
// input stream in the run: 8 bytes.
struct LogRow
{
    std::int32_t streamIndex;
    std::uint32_t message;
};

} // namespace zonvira
