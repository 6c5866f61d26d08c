// Writing all of a buffer through QFile opened on the descriptor, unbuffered: Qt's write goes on
// with the rest after a piece and after a signal. What it cannot do is wait: a descriptor in
// non-blocking mode that is full ends the write there, the rest of the buffer unwritten, and
// the answer is false. Standard C++ and Qt have no way to wait for a descriptor to take more.

#include "platform/WriteAll.h"

#include <QFile>

namespace zonvira {

bool writeAll(int fd, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return false;
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace zonvira
