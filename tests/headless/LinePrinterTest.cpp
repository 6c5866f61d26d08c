#include "headless/LinePrinter.h"

#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace zonvira;

namespace {

// A pipe whose ends close with it.
struct Pipe
{
    int fds[2] = { -1, -1 };
    Pipe() { QVERIFY(::pipe2(fds, O_CLOEXEC) == 0); }
    ~Pipe()
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }

    // What has come so far, waiting up to timeoutMs for the first byte.
    QByteArray read(int timeoutMs)
    {
        QByteArray bytes;
        pollfd watched{ fds[0], POLLIN, 0 };
        while (::poll(&watched, 1, bytes.isEmpty() ? timeoutMs : 0) > 0) {
            char chunk[4096];
            const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            bytes.append(chunk, got);
        }
        return bytes;
    }
    // Fills the pipe to the brim, so that the next write waits for a reader.
    void fill()
    {
        const int size = ::fcntl(fds[1], F_GETPIPE_SZ);
        QVERIFY(size > 0);
        const QByteArray filler(size, 'x');
        QCOMPARE(::write(fds[1], filler.constData(), filler.size()), ssize_t(size));
    }
};

} // namespace

class LinePrinterTest : public QObject
{
    Q_OBJECT

private slots:
    void linesReachTheirStreamsInOrder()
    {
        Pipe out;
        Pipe err;
        {
            LinePrinter printer(out.writeEnd(), err.writeEnd());
            printer.print(QStringLiteral("Opened output Synth with error 0"));
            printer.printError(QStringLiteral("zonvira: something"));
            printer.print(QStringLiteral("Device: 0 K\u00e9ys"));
            QVERIFY(printer.finish(QDeadlineTimer(30000)));
            QCOMPARE(printer.dropped(), std::uint64_t(0));
        }
        QCOMPARE(out.read(0),
                 QByteArray("Opened output Synth with error 0\nDevice: 0 K\xc3\xa9ys\n"));
        QCOMPARE(err.read(0), QByteArray("zonvira: something\n"));
    }

    // Nobody reads the output: printing goes on without waiting, the queue keeps what it can
    // hold and counts the rest, and finishing gives up at its deadline. Once the reader comes
    // back, what was kept arrives, followed by how many lines were not shown.
    void aReaderThatStopsReadingHoldsNothingUp()
    {
        Pipe out;
        Pipe err;
        out.fill();
        constexpr int kLines = 20;
        {
            LinePrinter printer(out.writeEnd(), err.writeEnd(), 4);
            for (int i = 0; i < kLines; ++i)
                printer.print(QStringLiteral("line %1").arg(i));
            printer.printError(QStringLiteral("an error is never dropped"));
            QVERIFY(printer.dropped() >= kLines - 8);
            QVERIFY(!printer.finish(QDeadlineTimer(100)));
        }
        QByteArray received;
        while (!received.contains("not shown"))
            received += out.read(30000).replace('x', "");
        const QList<QByteArray> lines = received.split('\n');
        const QByteArray last = lines.at(lines.size() - 2);
        QVERIFY2(last.endsWith(" lines not shown: the log fell behind)"), last.constData());
        const int dropped = last.mid(1, last.indexOf(' ') - 1).toInt();
        QCOMPARE(lines.size() - 2 + dropped, kLines);
        QCOMPARE(err.read(30000), QByteArray("an error is never dropped\n"));
    }
};

QTEST_GUILESS_MAIN(LinePrinterTest)
#include "LinePrinterTest.moc"
