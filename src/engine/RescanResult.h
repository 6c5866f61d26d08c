#pragma once

#include "DeviceInventory.h"
#include "StreamOpen.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <vector>

namespace zonvira {

// What a rescan of the MIDI devices found (PortMidi terminated and initialised again, so every
// device id may have changed) and, during a run, what became of the run's streams reopened by
// name.
struct RescanResult
{
    std::int32_t terminateResult = 0; // PortMidi's answers to its restart
    std::int32_t initializeResult = 0;
    // The devices now, in ascending id: the only ids valid from now on.
    DeviceInventory devices;
    // During a run: the output, then every input in the run's order (an absent device keeps its
    // place, marked absent). Empty when no run was going.
    std::vector<StreamOpen> opens;
    // During a run: what the run's output and each of its inputs (by position) are called.
    QString outputLabel;
    QStringList inputLabels;
    // During a run: how long the inputs were not read, from the last read before they closed
    // until the last one was open again. Whatever was sent to them in that time never reached
    // the program.
    std::chrono::microseconds gap{ 0 };

    // During a run: an input that was open and has no device now, and what of it was released.
    struct GoneInput
    {
        int position = 0;
        QString name;
        int notes = 0; // notes it started that still sounded
        int pedals = 0; // pedals it held down
    };
    std::vector<GoneInput> inputsGone;
    // During a run: the inputs (by position) open again after they had gone or were absent.
    std::vector<int> inputsBack;
    bool outputGone = false; // the run's output was open and has no device now
    bool outputBack = false; // it was away and is open again
};

} // namespace zonvira
