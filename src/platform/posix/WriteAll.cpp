// Writing all of a buffer with write(2), the way POSIX lets it come out: in pieces, and cut
// short by signals.

#include "platform/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zonvira {

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace zonvira
