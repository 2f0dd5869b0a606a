// The program's start and end: the platform brought up, the last chance, the exit code.
#include "System.h"

#include "Dialogs.h"
#include "DisplayChoice.h"
#include "Executable.h"
#include "Forms.h"
#include "LastChance.h"
#include "LaunchOptions.h"
#include "Resources.h"
#include "SessionBusProbe.h"
#include "TerminationSignals.h"
#include "ToolkitFolders.h"
#include "Wayland.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Descriptors 0 to 2, closed by whoever started the program, would be handed out again, to the
// termination signals' pipe or the display's connection, and what is written to standard error
// would land there (a warning read as a signal ended the program before its window came). They
// are held on /dev/null instead, before any library opens anything.
extern "C" void KeepStandardDescriptors(int, char **, char **)
{
    for (int fd = 0; fd <= 2; ++fd)
        // The lowest free descriptor is the one found closed.
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) < 0)
            return;
}

[[gnu::section(".preinit_array"), gnu::used]] void (*EarlyKeep)(int, char **, char **) = KeepStandardDescriptors;

// The toolkit's X connection while the watch on its messages is in place; none elsewhere.
xcb_connection_t *XConnection = nullptr;
std::function<void(const QString &)> ReportFailure;
QtMessageHandler PreviousHandler = nullptr;

// What the toolkit says once it runs. A thread it cannot make ends the process, since the
// interface thread would wait for it for good. Once the display is lost the toolkit's own line
// on that is the one that counts: what it says of the windows it still handles before it gets
// there (an icon "exceeds maximum xcb request length 0") is dropped.
void OnToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const auto failure = ResourceFailure(message)) {
        ReportFailure(*failure);
        _exit(1);
    }
    if (XConnection != nullptr && xcb_connection_has_error(XConnection) != 0
        && !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    PreviousHandler(type, context, message);
}

// Watches the toolkit's messages from its start until the application goes: its connection
// goes with it.
class ToolkitMessageWatch
{
public:
    explicit ToolkitMessageWatch(std::function<void(const QString &)> report)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        XConnection = x11 != nullptr ? x11->connection() : nullptr;
        ReportFailure = std::move(report);
        PreviousHandler = qInstallMessageHandler(OnToolkitMessage);
    }
    ~ToolkitMessageWatch()
    {
        qInstallMessageHandler(PreviousHandler);
        XConnection = nullptr;
    }
    ToolkitMessageWatch(const ToolkitMessageWatch &) = delete;
    ToolkitMessageWatch &operator=(const ToolkitMessageWatch &) = delete;
};

struct EndOfTheApplication
{
    EndOfTheApplication() = default;
    ~EndOfTheApplication() { StopWatchingTheEnd(); }
    EndOfTheApplication(const EndOfTheApplication &) = delete;
    EndOfTheApplication &operator=(const EndOfTheApplication &) = delete;
};

// The toolkit takes the X window's instance name from the name the program is started under
// and sets no window class without one (`exec -a ''`): the executable's own name stands in.
void NameTheProgram(char **argv, QByteArray &storage, const QString &executableName)
{
    const char *slash = std::strrchr(argv[0], '/');
    if (*(slash != nullptr ? slash + 1 : argv[0]) != '\0')
        return;
    storage = QFile::encodeName(executableName.isEmpty() ? QString::fromLatin1(BuiltName) : executableName);
    argv[0] = storage.data();
}

// The toolkit takes any number for its global scale: at 0, a negative or an endless factor it
// shows no window or crashes, and every size the layer reckons from it is meaningless.
void SetAsideUnusableScaleFactor(const std::function<void(const QString &)> &report)
{
    if (const auto problem = ScaleFactorProblem(qgetenv("QT_SCALE_FACTOR"))) {
        report(*problem);
        qunsetenv("QT_SCALE_FACTOR");
    }
}

void ReportLastChance(std::exception_ptr exception, const QString &module)
{
    const String text = LastChanceReport(std::move(exception), module);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (Application != nullptr)
        MessageBox(text, QStringLiteral("Application Error"), TMessageIcon::Stop);
}

} // namespace

int RunProgram(int argc, char **argv, const std::function<void()> &program)
{
    // A program can be started without even its own name as an argument; the toolkit needs one.
    char fallbackName[sizeof BuiltName];
    std::memcpy(fallbackName, BuiltName, sizeof BuiltName);
    char *fallbackArguments[] = {fallbackName, nullptr};
    if (argc < 1) {
        argc = 1;
        argv = fallbackArguments;
    }
    const TShowCommand showCommand = TakeShowCommand(argc, argv);
    const QString module = QFileInfo(ExecutablePath(argv[0])).fileName();
    QByteArray programName;
    NameTheProgram(argv, programName, module);
    const auto reportFailure = [module](const QString &line) {
        std::fprintf(stderr, "%s: %s\n", QFile::encodeName(module).constData(), line.toLocal8Bit().constData());
    };
    if (const auto shortage = ResourceShortage()) {
        reportFailure(*shortage);
        return 1;
    }
    SetAsideUnusableScaleFactor(reportFailure);
    // Asked first, so that the answer comes while the display is chosen.
    SessionBusProbe sessionBus;
    auto display = std::make_unique<DisplayChoice>(OptionValue(argc, argv, "-platform"),
                                                   OptionValue(argc, argv, "-display"), reportFailure);
    if (const auto &problem = display->Problem()) {
        reportFailure(*problem);
        return 1;
    }
    KeepPluginsToTheToolkitsFolders();
    // Settled before the toolkit starts: Qt 6.8 already asks the session bus while the application
    // is made, and would wait out D-Bus's 25 s on a bus that never answers.
    // A bus that answers does so within a millisecond; a second leaves room for a crowded machine.
    if (const auto problem = sessionBus.Settle(1000))
        reportFailure(*problem);
    // Destroyed after the application: once it has gone, nothing waits on a display any more.
    const EndOfTheApplication end;
    TApplication application(argc, argv, showCommand);
    display.reset();
    const ToolkitMessageWatch messageWatch(reportFailure);
    int exitCode = 0;
    try {
        program();
    } catch (...) {
        ReportLastChance(std::current_exception(), module);
        exitCode = 1;
    }
    EndProgram(exitCode, [&application] { application.DestroyComponents(); });
    return exitCode;
}
