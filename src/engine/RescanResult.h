#pragma once

#include "DeviceInventory.h"
#include "StreamOpen.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace zonvira {

// What a rescan of the MIDI devices found (PortMidi terminated and initialised again, so every
// device id may have changed) and, during a run, what became of the run's streams reopened by
// name.
struct RescanResult
{
    std::int32_t terminateResult = 0; // Pm_Terminate's answer
    std::int32_t initializeResult = 0; // Pm_Initialize's answer
    // The devices now, in ascending id: the only ids valid from now on.
    DeviceInventory devices;
    // During a run: the output, then every input in the run's order (an absent device keeps its
    // place, marked absent). Empty when no run was going.
    std::vector<StreamOpen> opens;
    // During a run: how long the inputs were not read, from the last read before they closed
    // until the last one was open again. Whatever was sent to them in that time never reached
    // the program.
    std::chrono::microseconds gap{ 0 };
};

} // namespace zonvira
