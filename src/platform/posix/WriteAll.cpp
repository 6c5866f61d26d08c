// Writing all of a buffer with write(2), the way POSIX lets it come out: in pieces, cut short by
// signals, refused for now by a descriptor in non-blocking mode.

#include "platform/WriteAll.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zonvira {

namespace {

// Waits until fd takes bytes again, or says why it never will (poll reports that as ready too:
// the next write then fails with the reason).
bool waitUntilWritable(int fd)
{
    pollfd watched{ fd, POLLOUT, 0 };
    for (;;) {
        if (::poll(&watched, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // EWOULDBLOCK is EAGAIN on the systems we know; POSIX allows them to differ.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitUntilWritable(fd))
                return false;
            continue;
        }
        if (written <= 0)
            return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace zonvira
