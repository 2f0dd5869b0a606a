// SIGTERM, SIGHUP and SIGINT, the way a session ends on this platform, turned into a call made
// from the event loop (never from the signal handler itself).
#pragma once

#include <functional>

class QObject;

// Installs the signal handlers; handler runs on the event loop's thread. context owns the watch.
void OnTerminationSignal(QObject *context, std::function<void()> handler);
