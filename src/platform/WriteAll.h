#pragma once

#include <QByteArrayView>

namespace zonvira {

// Writes every byte of bytes to the open file descriptor fd, in as many pieces as fd takes them
// in; true once all are written, false when fd refuses them (closed, a reader gone, a full disk).
// It may wait for as long as fd is not ready: call it from a thread that may wait.
//
// POSIX: a write cut short by a signal goes on with the rest, and a descriptor in non-blocking
// mode (a standard output shared with a program that set O_NONBLOCK) is waited on until it takes
// more. A reader gone raises SIGPIPE as any write does: whoever must survive that ignores SIGPIPE
// (StopSignals does), and the write then fails with EPIPE.
bool writeAll(int fd, QByteArrayView bytes);

} // namespace zonvira
