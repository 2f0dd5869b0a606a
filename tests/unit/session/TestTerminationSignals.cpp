// The session's end signals: at once before the toolkit starts, noted and handled on the loop after.
#include "TerminationSignals.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How a child that runs body ends: its exit code, or -1 when a signal ended it.
int ChildExit(const std::function<int()> &body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How the watch on the end begins: a signal no loop takes, or the application told to end (and
// perhaps done with its end).
enum class Watch { Signal, End, EndDone };
// What then holds the interface thread.
enum class Hold { Waiting, Computing };

// Waits, or computes, for seconds of the thread's own time: far longer than the watch's look.
int HoldTheThread(Hold hold)
{
    if (hold == Hold::Waiting) {
        poll(nullptr, 0, 5'000);
        return 3;
    }
    timespec spent{};
    do
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    while (spent.tv_sec < 2);
    return 5;
}

} // namespace

Q_DECLARE_METATYPE(Watch)
Q_DECLARE_METATYPE(Hold)

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void endTheProcessAtOnceBeforeTheToolkitStarts_data()
    {
        // clang-format off
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
        // clang-format on
    }
    void endTheProcessAtOnceBeforeTheToolkitStarts()
    {
        QFETCH(int, signal);
        QCOMPARE(ChildExit([signal] {
                     raise(signal);
                     return 3;
                 }),
                 0);
    }

    void onceDeferredASignalIsOnlyNoted()
    {
        QCOMPARE(ChildExit([] {
                     DeferTerminationSignals();
                     raise(SIGTERM);
                     return TerminationRequested() ? 7 : 8;
                 }),
                 7);
    }

    void theHandlerLeavesErrnoAlone()
    {
        // With the pipe full the handler's write fails; the interrupted code must not see that.
        QCOMPARE(ChildExit([] {
                     DeferTerminationSignals();
                     for (int i = 0; i < 70'000; ++i)
                         raise(SIGTERM);
                     errno = 0;
                     raise(SIGTERM);
                     return errno == 0 ? 0 : 9;
                 }),
                 0);
    }

    void aWatchedEndEndsAWaitButNotAComputation_data()
    {
        // clang-format off
        QTest::addColumn<Watch>("watch");
        QTest::addColumn<Hold>("hold");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a signal no loop takes, then a wait: ended with 0 before the wait is over") << Watch::Signal << Hold::Waiting << 0;
        QTest::newRow("a signal no loop takes, then a computation, as the count: let finish") << Watch::Signal << Hold::Computing << 5;
        QTest::newRow("told to end, then a wait, as on a stopped display") << Watch::End << Hold::Waiting << 0;
        QTest::newRow("told to end, then a computation") << Watch::End << Hold::Computing << 5;
        QTest::newRow("the end done: a wait after it is its own") << Watch::EndDone << Hold::Waiting << 3;
        // clang-format on
    }
    void aWatchedEndEndsAWaitButNotAComputation()
    {
        QFETCH(Watch, watch);
        QFETCH(Hold, hold);
        QFETCH(int, exitCode);
        QCOMPARE(ChildExit([watch, hold] {
                     DeferTerminationSignals();
                     if (watch == Watch::Signal)
                         raise(SIGTERM);
                     else
                         WatchTheEnd();
                     if (watch == Watch::EndDone)
                         StopWatchingTheEnd();
                     return HoldTheThread(hold);
                 }),
                 exitCode);
    }

    // Last, since deferring cannot be undone and the children above must start without it.
    void eachSignalIsHandledOnTheLoopOneNotedBeforeTheWatchToo()
    {
        DeferTerminationSignals();
        QVERIFY(!TerminationRequested());
        raise(SIGINT);
        QVERIFY(TerminationRequested());
        QObject context;
        int calls = 0;
        OnTerminationSignal(&context, [&calls] { ++calls; });
        QTRY_COMPARE(calls, 1);
        raise(SIGHUP);
        QTRY_COMPARE(calls, 2);
        // Taken by the loop, a signal ends the watch: the process outlives the watch's look.
        QTest::qWait(800);
        QCOMPARE(calls, 2);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    TestTerminationSignals test;
    // The test library's own handler for these signals would stand in front of the layer's.
    QStringList arguments = QCoreApplication::arguments();
    arguments.insert(1, QStringLiteral("-nocrashhandler"));
    return QTest::qExec(&test, arguments);
}
#include "TestTerminationSignals.moc"
