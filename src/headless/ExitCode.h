#pragma once

namespace zonvira {

// What the program answers its caller when it runs without its window.
enum class ExitCode : int {
    Ok = 0, // done; a headless run ended by SIGINT or SIGTERM
    Failed = 1, // PortMidi did not start, or a device could not be opened
    Usage = 2, // the command line is wrong
    Devices = 3, // a named device is not there (after --wait): it may yet come
    NotChosen = 4, // no input or no output chosen: nothing to wait for
};

constexpr int toInt(ExitCode code)
{
    return static_cast<int>(code);
}

} // namespace zonvira
