#pragma once

namespace zonvira {

// Makes sure standard input, output and error are open, each missing one on the null device,
// before anything else opens a file: a pipe or file opened later would otherwise take their
// numbers, and the program's own messages would land in it. Call first thing in main().
void openStandardStreams();

} // namespace zonvira
