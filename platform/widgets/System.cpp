// The program's start and end: the platform brought up, the last chance, the exit code.
#include "System.h"

#include "Dialogs.h"
#include "DisplayChoice.h"
#include "Executable.h"
#include "Forms.h"
#include "LastChance.h"
#include "LaunchOptions.h"
#include "ProcessLimits.h"
#include "ProcessStart.h"
#include "SessionBusProbe.h"
#include "TerminationSignals.h"
#include "ToolkitFolders.h"
#include "ToolkitMessages.h"
#include "WindowSystem.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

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
    if (const auto shortage = ProcessLimitShortage()) {
        reportFailure(*shortage);
        return 1;
    }
    SetAsideUnusableScaleFactor(reportFailure);
    const ToolkitMessages messages(reportFailure);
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
    const ToolkitMessages::DisplayWatch displayWatch(TheWindowSystem());
    int exitCode = 0;
    try {
        program();
    } catch (...) {
        ReportLastChance(std::current_exception(), module);
        exitCode = 1;
    }
    // A display that went away ends the program with 1. Qt 6.4 and 6.8 exit so themselves as they
    // say the connection broke; Qt 6.11 ends the event loop instead, and the teardown that follows
    // on the dead connection is quiet.
    if (TheWindowSystem().DisplayLost())
        exitCode = 1;
    TheWindowSystem().EndProgram(exitCode, [&application] { application.DestroyComponents(); });
    return exitCode;
}
