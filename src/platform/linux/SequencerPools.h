#pragma once

namespace zonvira {

// Whether the sequencer client `client` has no room left in its input pool for one more message,
// asked through the sequencer descriptor `fd` (the kernel answers this for any client). False when
// it cannot be asked.
bool inputPoolIsFull(int fd, int client);

} // namespace zonvira
