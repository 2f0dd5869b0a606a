// SIGTERM, SIGHUP and SIGINT, the way a session ends on this platform. From before the program's
// own code runs they end the process at once; once the toolkit starts they end the event loop,
// by a call made from the loop (never from the signal handler itself). Should the loop not take
// the signal within half a second while the interface thread waits on something else, the
// process ends there and then with exit code 0; while the thread computes (the count), it is
// let finish. SIGPIPE is ignored throughout.
#pragma once

#include <functional>

class QObject;

// Signals end the process at once from here on; SIGPIPE and SIGXFSZ are ignored. Called before
// any library's initialisation.
void InstallTerminationHandlers();

// From now on a signal is only noted, so that the toolkit's start is never torn mid-way and
// what it makes is taken down in order. Called on the interface thread just before the toolkit
// starts: that is the thread the watch looks at.
void DeferTerminationSignals();

// The process is to end: from now on it has half a second to, whenever the interface thread
// waits, as an end taken down in order can wait on a server that has stopped (the X server
// among them); then it ends there with exit code 0.
void WatchTheEnd();

// The end has been taken down: what is left (the C library's exit, a sanitizer's leak check)
// may wait as long as it needs.
void StopWatchingTheEnd();

// lastWords runs, in the signal handler, just before a signal ends the process there and then:
// it must be async-signal-safe. Null for none.
void BeforeAnEndThereAndThen(void (*lastWords)());

// Whether a signal has come since they were deferred.
bool TerminationRequested();

// handler runs on the event loop's thread after each signal, one noted before this call
// included. context owns the watch.
void OnTerminationSignal(QObject *context, std::function<void()> handler);
