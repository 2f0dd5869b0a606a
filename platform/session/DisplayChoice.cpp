// Which window system the program runs on: the displays' probes, and the toolkit's start watched.
#include "DisplayChoice.h"

#include "TerminationSignals.h"
#include "ToolkitMessages.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KELVORN_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KELVORN_SANITIZED 1
#endif
#ifdef KELVORN_SANITIZED
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace {

// The toolkit's Wayland plugin is a package of its own (qt6-wayland), often missing where X is
// the session; without it the toolkit would abort. Qt 6.4 and 6.8 name it libqwayland-generic.so;
// later Qt (6.11, Debian 14), which has it in its base, libqwayland.so.
bool WaylandPluginInstalled()
{
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &folder : folders)
        for (const char *plugin : {"/platforms/libqwayland-generic.so", "/platforms/libqwayland.so"})
            if (QFileInfo::exists(folder + QLatin1String(plugin)))
                return true;
    return false;
}

QString Quoted(const QByteArray &name)
{
    return QLatin1Char('"') + QString::fromLocal8Bit(name) + QLatin1Char('"');
}

// A socket handed over by whoever started the program, as a compositor does for its clients:
// the toolkit then uses it and no name at all.
bool HandedWaylandSocket()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("WAYLAND_SOCKET", &ok);
    struct stat info = {};
    return ok && fd >= 0 && fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Why no compositor answers on the Wayland display name (empty: the default, "wayland-0");
// nothing when one does. Only connects: no round trip, nothing the toolkit would do again.
std::optional<QString> WaylandProblem(const QByteArray &name)
{
    const QByteArray display = name.isEmpty() ? QByteArray("wayland-0") : name;
    const auto failure = [&display](const QString &reason) {
        return QStringLiteral("cannot open Wayland display %1: %2").arg(Quoted(display), reason);
    };
    QByteArray path = display;
    if (!display.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return failure(QStringLiteral("XDG_RUNTIME_DIR is not set"));
        path = runtime + '/' + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return failure(QStringLiteral("the name is too long"));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failure(QString::fromLocal8Bit(std::strerror(errno)));
    // A full backlog (EAGAIN) still means a compositor listens.
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 || errno == EAGAIN;
    const int error = errno;
    close(fd);
    if (!answered)
        return failure(QString::fromLocal8Bit(std::strerror(error)));
    return std::nullopt;
}

std::optional<QString> WaylandChoiceProblem(const QByteArray &name)
{
    std::optional<QString> problem = HandedWaylandSocket() ? std::nullopt : WaylandProblem(name);
    if (!problem && !WaylandPluginInstalled())
        problem = QStringLiteral("cannot use Wayland display %1: the toolkit's Wayland plugin (qt6-wayland) "
                                 "is not installed")
                      .arg(Quoted(name.isEmpty() ? QByteArray("wayland-0") : name));
    return problem;
}

// Why the X server named does not answer; nothing when it does.
std::optional<QString> XServerProblem(const QByteArray &name)
{
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    const bool answered = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!answered)
        return QStringLiteral("cannot open display %1").arg(Quoted(name));
    return std::nullopt;
}

// Whether the X server named answers a connection of its own within the time given: its
// greeting and a round trip, as the toolkit's start needs. A refusal is an answer. The question
// is asked on a thread of its own, which a server that never answers holds for good.
bool XServerAnswersWithin(const QByteArray &name, std::chrono::milliseconds allowed)
{
    struct Answer
    {
        std::mutex Lock;
        std::condition_variable Given;
        bool Came = false;
    };
    const auto answer = std::make_shared<Answer>();
    try {
        std::thread([answer, name] {
            xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
            if (xcb_connection_has_error(connection) == 0)
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            xcb_disconnect(connection);
            const std::lock_guard lock(answer->Lock);
            answer->Came = true;
            answer->Given.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to ask on: the toolkit is given the benefit of the doubt.
        return true;
    }
    std::unique_lock lock(answer->Lock);
    return answer->Given.wait_for(lock, allowed, [&answer] { return answer->Came; });
}

// On Wayland nothing of the process is to reach the X display: XWayland is often started on a
// client's first connection, and the session bus's autolaunch, where no session bus is set,
// connects to DISPLAY.
void HideXDisplay()
{
    qunsetenv("DISPLAY");
}

// A message the toolkit gave while it started, kept with what it said of itself.
struct HeldMessage
{
    QtMsgType Type;
    QByteArray Category;
    QByteArray File;
    QByteArray Function;
    int Line;
    QString Text;
    off_t WrittenBefore; // how much had been written to standard error by then
};

// Messages may come from the toolkit's own threads, even as the choice goes.
std::mutex HeldLock;
const DisplayChoice *Active = nullptr;
std::vector<HeldMessage> Held;

// Standard error while it is held: what is written to it, and where it went before. Atomic, as
// a signal handler passes it on when the process dies before the hold ends.
std::atomic<int> HeldErrors{-1};
std::atomic<int> StandardError{-1};
std::atomic<bool> Holding{false};

off_t WrittenSoFar()
{
    struct stat info = {};
    const int fd = HeldErrors.load();
    return fd >= 0 && fstat(fd, &info) == 0 ? info.st_size : 0;
}

void WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

// Ends the hold: standard error goes back where it was. Returns the descriptor holding what was
// written meanwhile, to be closed by the caller; -1 when nothing was held.
int EndTheHold()
{
    if (!Holding.exchange(false))
        return -1;
    const int standardError = StandardError.exchange(-1);
    dup2(standardError, STDERR_FILENO);
    close(standardError);
    return HeldErrors.exchange(-1);
}

// What was held goes to standard error whole, in order, and the hold ends: the way out of a
// process that ends while it holds, by a signal, a sanitizer's report, exit() or a quick end.
// Async-signal-safe.
extern "C" void PassOnWhatWasHeld()
{
    const int held = EndTheHold();
    if (held < 0)
        return;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(held, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        WriteAll(STDERR_FILENO, buffer, size_t(n));
        at += n;
    }
    close(held);
}

// The signals that end a process with a fault or an abort, and what they did before the hold.
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction BeforeTheHold[std::size(FatalSignals)];

void PutBackFatalSignals()
{
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
        sigaction(FatalSignals[i], &BeforeTheHold[i], nullptr);
}

extern "C" void OnFatalSignal(int signal, siginfo_t *info, void *)
{
    PassOnWhatWasHeld();
    PutBackFatalSignals();
    // A fault comes again as the instruction is run again, now to the handler there was before
    // (a sanitizer's report, or the end); a signal that was sent, or a trap that would go on past
    // itself, is sent again.
    const bool fault = info->si_code > 0 && signal != SIGTRAP && signal != SIGABRT;
    if (!fault)
        raise(signal);
}

// The hold's ways out, set up when it starts. A stack overflow runs the handler on a stack of
// its own.
void WatchTheWaysOut()
{
    static bool once = false;
    if (!once) {
        once = true;
        std::atexit(PassOnWhatWasHeld);
#ifdef KELVORN_SANITIZED
        __sanitizer_set_death_callback(PassOnWhatWasHeld);
#endif
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            static char alternate[64 * 1024];
            stack_t own{};
            own.ss_sp = alternate;
            own.ss_size = sizeof alternate;
            sigaltstack(&own, nullptr);
        }
    }
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
        sigaction(FatalSignals[i], &action, &BeforeTheHold[i]);
    BeforeAnEndThereAndThen(PassOnWhatWasHeld);
}

void StopWatchingTheWaysOut()
{
    BeforeAnEndThereAndThen(nullptr);
    PutBackFatalSignals();
}

const char *OrNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

// What the toolkit says while it tries a platform it then goes past: nothing the user needs.
bool AboutAPlatformPassed(const HeldMessage &message, const QByteArrayList &passed)
{
    if (passed.isEmpty())
        return false;
    if (message.Category == "qt.qpa.plugin")
        return true;
    for (const QByteArray &platform : passed)
        if (message.Category == "qt.qpa." + platform || message.Category.startsWith("qt.qpa." + platform + '.'))
            return true;
    return false;
}

// Qt 6.8's note, as it starts, that it went over to C.UTF-8 from a locale whose encoding is not
// UTF-8: the toolkit has made do, as Qt 6.4 did without a word, and the program's output is the
// same on both.
bool AboutALocaleReplaced(const HeldMessage &message)
{
    return message.Text.startsWith(QLatin1String("Detected locale \""))
           && message.Text.contains(QLatin1String("which is not UTF-8"));
}

} // namespace

DisplayChoice::DisplayChoice(const char *platformArgument, const char *displayArgument, FailureReport report)
    : FRequested(platformArgument != nullptr ? QByteArray(platformArgument) : qgetenv("QT_QPA_PLATFORM")),
      FXName(displayArgument != nullptr ? QByteArray(displayArgument) : qgetenv("DISPLAY")),
      FWaylandName(qgetenv("WAYLAND_DISPLAY")), FReport(std::move(report))
{
    const DisplayDecision choice = Choose(XServerQuestion::LeftToToolkit);
    if (choice.Problem) {
        FProblem = choice.Problem;
        return;
    }
    if (!choice.Platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.Platform);
    FHanded = platformArgument != nullptr ? FRequested : qgetenv("QT_QPA_PLATFORM");
    if (choice.HideX)
        HideXDisplay();
    HoldStandardError();
    {
        const std::lock_guard lock(HeldLock);
        Active = this;
    }
    ToolkitMessages::Hold({&DisplayChoice::TakeMessage, &PassOnWhatWasHeld});
    WatchTheXServer();
}

void DisplayChoice::HoldStandardError()
{
    // Under a file-size limit the held copy, a file too, could keep nothing.
    rlimit fileSize{};
    if (getrlimit(RLIMIT_FSIZE, &fileSize) != 0 || fileSize.rlim_cur != RLIM_INFINITY)
        return;
    const int held = memfd_create("held-standard-error", MFD_CLOEXEC);
    if (held < 0)
        return;
    const int standardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (standardError < 0) {
        close(held);
        return;
    }
    // The ways out are watched before anything is held that they would lose.
    HeldErrors.store(held);
    StandardError.store(standardError);
    Holding.store(true);
    WatchTheWaysOut();
    if (dup2(held, STDERR_FILENO) < 0) {
        StopWatchingTheWaysOut();
        close(EndTheHold());
    }
}

QByteArray DisplayChoice::ReleaseStandardError() const
{
    const int held = EndTheHold();
    if (held < 0)
        return {};
    StopWatchingTheWaysOut();
    QByteArray written;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(held, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        written.append(buffer, n);
        at += n;
    }
    close(held);
    return written;
}

void DisplayChoice::WatchTheXServer()
{
    bool xTried = false;
    for (const QByteArray &entry : FHanded.split(';'))
        xTried = xTried || PlatformName(entry) == "xcb";
    if (!xTried || FXName.isEmpty())
        return;
    // Without a thread to watch from (a limit on threads) the start goes unwatched.
    try {
        FXServerWatch = std::thread([this] {
            // The toolkit's start takes a tenth of a second; a start that takes longer on a crowded
            // machine is let go on as long as the server answers a connection of the watch's own.
            constexpr std::chrono::seconds StartAllowed{2};
            constexpr std::chrono::seconds AnswerAllowed{2};
            std::unique_lock lock(FXServerWatchLock);
            while (!FXServerWatchEnded.wait_for(lock, StartAllowed, [this] { return FToolkitStarted; })) {
                lock.unlock();
                const bool answers = XServerAnswersWithin(FXName, AnswerAllowed);
                lock.lock();
                if (!answers && !FToolkitStarted) {
                    // The toolkit waits for the server's greeting or a reply, and would for good.
                    PassOnWhatWasHeld();
                    FReport(QStringLiteral("cannot open display %1: the X server does not answer").arg(Quoted(FXName)));
                    _exit(1);
                }
            }
        });
    } catch (const std::system_error &) {}
}

void DisplayChoice::StopWatchingTheXServer()
{
    if (!FXServerWatch.joinable())
        return;
    {
        const std::lock_guard lock(FXServerWatchLock);
        FToolkitStarted = true;
    }
    FXServerWatchEnded.notify_all();
    FXServerWatch.join();
}

DisplayChoice::~DisplayChoice()
{
    StopWatchingTheXServer();
    ToolkitMessages::StopHolding();
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(HeldLock);
        if (Active != this)
            return;
        Active = nullptr;
        held.swap(Held);
    }
    const QByteArray written = ReleaseStandardError();
    // The platforms listed before the one the toolkit started on are those it could not start.
    const QByteArray started = qApp != nullptr ? QGuiApplication::platformName().toUtf8() : QByteArray();
    QByteArrayList passed;
    for (const QByteArray &entry : FHanded.split(';')) {
        const QByteArray platform = PlatformName(entry);
        if (platform.isEmpty())
            continue;
        if (platform == started)
            break;
        passed << platform;
    }
    if (started.isEmpty())
        passed.clear();
    // What was written straight to standard error up to the X platform's giving up is libxcb's
    // report of the server's refusal: no news once the toolkit has gone on.
    off_t from = 0;
    if (passed.contains("xcb"))
        for (const HeldMessage &message : held)
            if (message.Category.startsWith("qt.qpa.xcb")) {
                from = message.WrittenBefore;
                break;
            }
    const auto writeUpTo = [&written, &from](off_t to) {
        if (to > from)
            WriteAll(STDERR_FILENO, written.constData() + from, size_t(to - from));
        from = std::max(from, to);
    };
    for (const HeldMessage &message : held) {
        writeUpTo(message.WrittenBefore);
        if (!AboutAPlatformPassed(message, passed) && !AboutALocaleReplaced(message))
            ToolkitMessages::PassOn(message.Type,
                                    QMessageLogContext(OrNull(message.File), message.Line, OrNull(message.Function),
                                                       OrNull(message.Category)),
                                    message.Text);
    }
    writeUpTo(off_t(written.size()));
    if (started.startsWith("wayland"))
        HideXDisplay();
}

bool DisplayChoice::TakeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::unique_lock lock(HeldLock);
    // Given just as the choice went.
    if (Active == nullptr)
        return false;
    if (type == QtFatalMsg) {
        const DisplayChoice *self = Active;
        lock.unlock();
        self->FailToolkitStart(message);
    }
    Held.push_back({type, context.category, context.file, context.function, context.line, message, WrittenSoFar()});
    return true;
}

void DisplayChoice::FailToolkitStart(const QString &fatal) const
{
    // Asked again with standard error still held: libxcb would repeat the server's refusal. That
    // and its first report of it are dropped, as the line names the display.
    std::optional<QString> problem = Choose(XServerQuestion::Asked).Problem;
    if (problem)
        ReleaseStandardError();
    else
        PassOnWhatWasHeld();
    if (!problem) {
        // Not for want of a display: the toolkit's own words, on one line.
        QStringList reasons;
        {
            const std::lock_guard lock(HeldLock);
            for (const HeldMessage &message : Held)
                if (message.Type != QtDebugMsg && message.Type != QtInfoMsg && message.Category.startsWith("qt.qpa."))
                    reasons << message.Text;
        }
        if (reasons.isEmpty())
            reasons << fatal.section(QLatin1Char('\n'), 0, 0);
        problem = QStringLiteral("cannot start the toolkit on %1: %2")
                      .arg(Quoted(FHanded), reasons.join(QLatin1String("; ")));
    }
    FReport(*problem);
    _exit(1);
}

DisplayDecision DisplayChoice::Choose(XServerQuestion question) const
{
    return ChooseDisplay(
        {FRequested, FXName, FWaylandName, HandedWaylandSocket()}, question, [this] { return XServerProblem(FXName); },
        [this] { return WaylandChoiceProblem(FWaylandName); });
}
