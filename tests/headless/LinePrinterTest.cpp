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
    // back, what was kept arrives in order, each run of dropped lines followed by a line that
    // says how many (one or two such runs, as the writing thread takes its first lines early or
    // late), so that every line printed is either shown or counted.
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
        int shown = 0;
        int counted = 0;
        int lastShown = -1;
        QByteArray pending;
        while (shown + counted < kLines) {
            const QByteArray got = out.read(30000);
            if (got.isEmpty())
                break;
            pending += got;
            pending.replace('x', ""); // what filled the pipe
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.endsWith(" lines not shown: the log fell behind)")) {
                    counted += line.mid(1, line.indexOf(' ') - 1).toInt();
                } else {
                    QVERIFY2(line.startsWith("line "), line.constData());
                    const int number = line.mid(5).toInt();
                    QVERIFY(number > lastShown);
                    lastShown = number;
                    ++shown;
                }
            }
        }
        QCOMPARE(shown + counted, kLines);
        QVERIFY(counted >= kLines - 8);
        QVERIFY(pending.isEmpty());
        QCOMPARE(err.read(30000), QByteArray("an error is never dropped\n"));
    }
};

QTEST_GUILESS_MAIN(LinePrinterTest)
#include "LinePrinterTest.moc"
