#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lock-free, so that the handler may touch them.
std::atomic<bool> Deferred{false};
std::atomic<bool> Requested{false};
std::atomic<int> WakeFd{-1};
int ReadFd = -1;

extern "C" void OnSignal(int)
{
    // Until the toolkit starts nothing exists that an orderly end would take down.
    if (!Deferred.load())
        _exit(0);
    const int savedErrno = errno;
    Requested.store(true);
    const char byte = 1;
    // Nothing to do when the pipe is full: a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = write(WakeFd.load(), &byte, 1);
    errno = savedErrno;
}

extern "C" void InstallHandlers(int, char **, char **)
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

// The executable's pre-initialisers run before any library's initialisation: the earliest code of
// the program's own. Only the dynamic loader's mapping of the libraries comes before.
[[gnu::section(".preinit_array"), gnu::used]] void (*EarlyInstall)(int, char **, char **) = InstallHandlers;

} // namespace

void DeferTerminationSignals()
{
    if (Deferred.load())
        return;
    int fds[2];
    // Without a pipe to wake the loop a signal keeps ending the process at once.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ReadFd = fds[0];
    WakeFd.store(fds[1]);
    Deferred.store(true);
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
        char buffer[64];
        while (read(ReadFd, buffer, sizeof buffer) > 0) {}
        handler();
    });
}
