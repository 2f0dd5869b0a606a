// Which window system the program runs on: the displays' probes, and the toolkit's start watched.
#include "DisplayChoice.h"

#include "Resources.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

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
QtMessageHandler Previous = nullptr;
std::vector<HeldMessage> Held;
int HeldErrors = -1;

off_t WrittenSoFar()
{
    struct stat info = {};
    return HeldErrors >= 0 && fstat(HeldErrors, &info) == 0 ? info.st_size : 0;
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
    const std::lock_guard lock(HeldLock);
    Active = this;
    HeldErrors = FHeldErrors;
    Previous = qInstallMessageHandler(OnToolkitMessage);
}

void DisplayChoice::HoldStandardError()
{
    FHeldErrors = memfd_create("held-standard-error", MFD_CLOEXEC);
    if (FHeldErrors < 0)
        return;
    FStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (FStandardError < 0 || dup2(FHeldErrors, STDERR_FILENO) < 0) {
        if (FStandardError >= 0)
            close(FStandardError);
        close(FHeldErrors);
        FHeldErrors = FStandardError = -1;
    }
}

QByteArray DisplayChoice::ReleaseStandardError() const
{
    if (FHeldErrors < 0)
        return {};
    dup2(FStandardError, STDERR_FILENO);
    close(FStandardError);
    QByteArray written;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(FHeldErrors, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        written.append(buffer, n);
        at += n;
    }
    close(FHeldErrors);
    FHeldErrors = FStandardError = -1;
    return written;
}

DisplayChoice::~DisplayChoice()
{
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(HeldLock);
        if (Active != this)
            return;
        qInstallMessageHandler(Previous);
        Active = nullptr;
        HeldErrors = -1;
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
            Previous(message.Type,
                     QMessageLogContext(OrNull(message.File), message.Line, OrNull(message.Function),
                                        OrNull(message.Category)),
                     message.Text);
    }
    writeUpTo(off_t(written.size()));
    if (started.startsWith("wayland"))
        HideXDisplay();
}

void DisplayChoice::OnToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::unique_lock lock(HeldLock);
    if (Active == nullptr) {
        // Given just as the choice went.
        lock.unlock();
        Previous(type, context, message);
        return;
    }
    if (const auto failure = ResourceFailure(message)) {
        const DisplayChoice *self = Active;
        lock.unlock();
        self->FReport(*failure);
        _exit(1);
    }
    if (type == QtFatalMsg) {
        const DisplayChoice *self = Active;
        lock.unlock();
        self->FailToolkitStart(message);
    }
    Held.push_back({type, context.category, context.file, context.function, context.line, message, WrittenSoFar()});
}

void DisplayChoice::FailToolkitStart(const QString &fatal) const
{
    // Asked again with standard error still held: libxcb would repeat the server's refusal.
    std::optional<QString> problem = Choose(XServerQuestion::Asked).Problem;
    ReleaseStandardError();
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
