// openStandardStreams in a process started without some of its standard streams, as some
// launchers start programs. Each case starts this test's own program again with those streams
// closed (a POSIX close() between fork and exec); the program, in its role of the child, opens
// the standard streams, then a file, and answers with its exit code.
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace zonvira;

namespace {

constexpr const char *kChildArgument = "--standard-streams-child";

// The child's answers.
enum ChildExit {
    kAllWell = 0,
    kNoFile = 10, // no file could be opened at all
    kFileTookAStandardNumber = 11, // a file opened afterwards got 0, 1 or 2
    kInputNotAtEnd = 12, // standard input gave a byte or an error instead of its end
    kOutputRefused = 13, // standard output refused a line
    kErrorRefused = 14, // standard error refused a line
};

constexpr char kOutputLine[] = "a line to standard output\n";
constexpr char kErrorLine[] = "a line to standard error\n";

int runAsChild()
{
    openStandardStreams();
    QTemporaryFile file;
    if (!file.open())
        return kNoFile;
    if (file.handle() >= 0 && file.handle() <= 2)
        return kFileTookAStandardNumber;
    // Input: the parent's pipe, closed at once, or the null device. Either is at its end, and
    // neither fails.
    if (std::getchar() != EOF || std::ferror(stdin))
        return kInputNotAtEnd;
    if (std::fputs(kOutputLine, stdout) < 0 || std::fflush(stdout) != 0)
        return kOutputRefused;
    if (std::fputs(kErrorLine, stderr) < 0 || std::fflush(stderr) != 0)
        return kErrorRefused;
    return kAllWell;
}

} // namespace

class StandardStreamsTest : public QObject
{
    Q_OBJECT

private slots:
    void missingStreamsAreOpened_data()
    {
        QTest::addColumn<QList<int>>("closed");

        QTest::newRow("none missing") << QList<int>{};
        QTest::newRow("input missing") << QList<int>{ 0 };
        QTest::newRow("output missing") << QList<int>{ 1 };
        QTest::newRow("error missing") << QList<int>{ 2 };
        QTest::newRow("input and error missing") << QList<int>{ 0, 2 };
        QTest::newRow("all missing") << QList<int>{ 0, 1, 2 };
    }

    void missingStreamsAreOpened()
    {
        QFETCH(QList<int>, closed);

        QProcess child;
        child.setChildProcessModifier([closed] {
            for (int fd : closed)
                ::close(fd);
        });
        child.start(QCoreApplication::applicationFilePath(),
                    { QString::fromLatin1(kChildArgument) });
        QVERIFY(child.waitForStarted(30000));
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), int(kAllWell));
        // A stream that was there is left as it was; one that was missing is the null device,
        // and what goes to it goes nowhere.
        QCOMPARE(child.readAllStandardOutput(),
                 closed.contains(1) ? QByteArray() : QByteArray(kOutputLine));
        QCOMPARE(child.readAllStandardError(),
                 closed.contains(2) ? QByteArray() : QByteArray(kErrorLine));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0)
        return runAsChild();
    QCoreApplication app(argc, argv);
    StandardStreamsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "StandardStreamsTest.moc"
