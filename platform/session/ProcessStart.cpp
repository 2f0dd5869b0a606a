// The changes the program makes to its whole process on its way up.
#include "ProcessStart.h"

#include "LaunchOptions.h"
#include "TerminationSignals.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Descriptors 0 to 2, closed by whoever started the program, would be handed out again, to the
// termination signals' pipe or the display's connection, and what is written to standard error
// would land there (a warning read as a signal ended the program before its window came). They
// are held on /dev/null instead, before any library opens anything.
void KeepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        // The lowest free descriptor is the one found closed.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) < 0)
            return;
}

extern "C" void BeforeAnyLibrary(int, char **, char **)
{
    KeepStandardDescriptors();
    InstallTerminationHandlers();
}

// The executable's pre-initialisers run before any library's initialisation: the earliest code of
// the program's own. Only the dynamic loader's mapping of the libraries comes before.
[[gnu::section(".preinit_array"), gnu::used]] void (*EarliestStep)(int, char **, char **) = BeforeAnyLibrary;

} // namespace

void SetAsideUnusableScaleFactor(const std::function<void(const QString &)> &report)
{
    if (const auto problem = ScaleFactorProblem(qgetenv("QT_SCALE_FACTOR"))) {
        report(*problem);
        qunsetenv("QT_SCALE_FACTOR");
    }
}

void PrepareToolkitEnvironment()
{
    // The layer scales forms itself; the toolkit's own scaling would grow every window.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // Qt 6.4 looks for a screen reader once, at its start, and never joins the accessibility bus
    // when none runs then: Kelvorn would stay unseen by one started later. Told to join whenever
    // the bus is there (at start, or when the desktop starts it later), as GTK programs do, the
    // toolkit is on it before any screen reader asks.
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}
