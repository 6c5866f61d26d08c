#pragma once

namespace zonvira {

// Whether the sequencer client `client` has no room left in its input pool for one more message,
// asked through the sequencer descriptor `fd` (the kernel answers this for any client). False when
// it cannot be asked.
bool inputPoolIsFull(int fd, int client);
// The cells the sequencer client `client` has free in its input pool now, asked through `fd`;
// -1 when it cannot be asked.
int inputPoolFree(int fd, int client);

} // namespace zonvira
