// The standard streams with standard C++ and Qt only. Neither can ask whether a descriptor is
// open, but both can open the null device and learn the number it got: where numbers are given
// lowest first (POSIX systems give them so), a number of 0, 1 or 2 was free, so that stream was
// missing, and the null device now holds its place. Where a system gives numbers otherwise, or
// gives the null device none that Qt can tell, nothing is kept and a missing stream stays
// missing: writing to it fails, and a file opened later may take its number.
//
// The null device is opened for reading and writing in every place, where POSIX opens it
// read-only for input.

#include "platform/StandardStreams.h"

#include <QFile>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

namespace zonvira {

namespace {

struct StreamCloser
{
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};

using Stream = std::unique_ptr<std::FILE, StreamCloser>;

constexpr int kStandardStreams = 3;

} // namespace

void openStandardStreams()
{
    // What fills a missing stream's place stays open until the process ends.
    static std::vector<Stream> s_placeHolders;
    const QByteArray nullDevice = QFile::encodeName(QProcess::nullDevice());
    for (int found = 0; found < kStandardStreams; ++found) {
        Stream stream(std::fopen(nullDevice.constData(), "r+"));
        if (!stream)
            return;
        QFile numbered; // only to learn the stream's number
        if (!numbered.open(stream.get(), QIODevice::ReadWrite, QFileDevice::DontCloseHandle))
            return;
        const int number = numbered.handle();
        if (number < 0 || number >= kStandardStreams)
            return; // every standard stream is open: this one closes again
        s_placeHolders.push_back(std::move(stream));
    }
}

} // namespace zonvira
