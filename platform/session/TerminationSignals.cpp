// SIGTERM, SIGHUP and SIGINT: noted, taken by the event loop, and the watch on the end.
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Lock-free, so that the handlers may touch them.
std::atomic<bool> Deferred{false};
std::atomic<bool> Requested{false};
std::atomic<bool> Watching{false};
std::atomic<int> WakeFd{-1};
std::atomic<void (*)()> LastWords{nullptr};
int ReadFd = -1;

// The interface thread's processor time, and the timer that looks at it, made while deferring:
// a handler may read the clock and set the timer (both async-signal-safe) but make neither.
clockid_t InterfaceClock;
bool HaveInterfaceClock = false;
timer_t WatchTimer;
bool HaveWatchTimer = false;
std::atomic<long long> CpuAtLastLook{0};
std::atomic<long long> LookInterval{0};

constexpr long long Millisecond = 1'000'000;
// The first look comes this long after the signal, well inside the second a session allows.
constexpr long long FirstLook = 500 * Millisecond;
constexpr long long NextLook = 250 * Millisecond;

[[noreturn]] void EndThereAndThen()
{
    if (void (*lastWords)() = LastWords.load())
        lastWords();
    _exit(0);
}

long long InterfaceCpuNanoseconds()
{
    timespec now{};
    if (!HaveInterfaceClock || clock_gettime(InterfaceClock, &now) != 0)
        return 0;
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void LookAgainIn(long long nanoseconds)
{
    CpuAtLastLook.store(InterfaceCpuNanoseconds());
    LookInterval.store(HaveWatchTimer ? nanoseconds : 1'000 * Millisecond);
    if (HaveWatchTimer) {
        itimerspec when{};
        when.it_value.tv_sec = time_t(nanoseconds / 1'000'000'000);
        when.it_value.tv_nsec = long(nanoseconds % 1'000'000'000);
        timer_settime(WatchTimer, 0, &when, nullptr);
    } else {
        alarm(1);
    }
}

// A loop that runs takes a signal within milliseconds; by the time of a look it has not, the
// interface thread is held. Held computing, it is the count (or the orderly end it leads to):
// it is left to finish, which is when the loop takes the signal. Held waiting (a stopped bus, a
// server that never replies, a thread that was never made), it would wait for good: the process
// ends here, without the destructors and exit handlers no waiting thread could run anyway. What
// it holds outside itself, the display's and the buses' connections, the kernel closes, and the
// servers drop its windows and names; it keeps no files of its own, and standard error has no
// buffer to lose.
extern "C" void OnWatch(int)
{
    const int savedErrno = errno;
    if (!Watching.load())
        return;
    const long long spent = InterfaceCpuNanoseconds() - CpuAtLastLook.load();
    // A waiting thread spends microseconds of it; the count, even on a crowded machine, a good
    // share.
    if (!HaveInterfaceClock || spent * 20 < LookInterval.load())
        EndThereAndThen();
    LookAgainIn(NextLook);
    errno = savedErrno;
}

extern "C" void OnSignal(int)
{
    // Until the toolkit starts nothing exists that an orderly end would take down.
    if (!Deferred.load())
        EndThereAndThen();
    const int savedErrno = errno;
    Requested.store(true);
    const char byte = 1;
    // Nothing to do when the pipe is full: a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = write(WakeFd.load(), &byte, 1);
    // Only the first signal starts the watch: more of them must not put its look off.
    if (!Watching.exchange(true))
        LookAgainIn(FirstLook);
    errno = savedErrno;
}

void Handle(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int blocked : {SIGTERM, SIGHUP, SIGINT, SIGALRM})
        sigaddset(&action.sa_mask, blocked);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void InstallTerminationHandlers()
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        Handle(signal, OnSignal);
    // A standard error that nobody reads, or a closed one, must not end the process: a write to it
    // then fails, and the exit code stays the program's own.
    signal(SIGPIPE, SIG_IGN);
    // Nor must a standard error in a file that has reached the file-size limit (`ulimit -f`): the
    // write fails, and what it said is dropped.
    signal(SIGXFSZ, SIG_IGN);
}

void DeferTerminationSignals()
{
    if (Deferred.load())
        return;
    int fds[2];
    // Without a pipe to wake the loop a signal keeps ending the process at once.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    HaveInterfaceClock = pthread_getcpuclockid(pthread_self(), &InterfaceClock) == 0;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    // Without a timer of its own the watch falls back on alarm(), to the second.
    HaveWatchTimer = timer_create(CLOCK_MONOTONIC, &event, &WatchTimer) == 0;
    Handle(SIGALRM, OnWatch);
    ReadFd = fds[0];
    WakeFd.store(fds[1]);
    Deferred.store(true);
}

void WatchTheEnd()
{
    if (Deferred.load() && !Watching.exchange(true))
        LookAgainIn(FirstLook);
}

void StopWatchingTheEnd()
{
    Watching.store(false);
}

void BeforeAnEndThereAndThen(void (*lastWords)())
{
    LastWords.store(lastWords);
}

bool TerminationRequested()
{
    return Requested.load();
}

void OnTerminationSignal(QObject *context, std::function<void()> handler)
{
    DeferTerminationSignals();
    if (ReadFd < 0)
        return;
    auto *notifier = new QSocketNotifier(ReadFd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        // The loop has taken the signal: what it does with it is the handler's to say (an end
        // watched again), and the next signal starts another watch.
        Watching.store(false);
        char buffer[64];
        while (read(ReadFd, buffer, sizeof buffer) > 0) {}
        handler();
    });
}
