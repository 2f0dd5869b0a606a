#include "DisplayChoice.h"

#include <QByteArrayList>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The toolkit's Wayland plugin is a package of its own (qt6-wayland), often missing where X is
// the session; without it the toolkit would abort.
bool WaylandPluginInstalled()
{
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString &folder : folders)
        if (QFileInfo::exists(folder + QLatin1String("/platforms/libqwayland-generic.so")))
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
    struct stat info
    {};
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

// On Wayland nothing of the process is to reach the X display: XWayland is often started on a
// client's first connection, and the session bus's autolaunch, where no session bus is set,
// connects to DISPLAY.
void HideXDisplay()
{
    qunsetenv("DISPLAY");
}

} // namespace

DisplayChoice::DisplayChoice(const char *platformArgument, const char *displayArgument)
{
    const QByteArray requested =
        platformArgument != nullptr ? QByteArray(platformArgument) : qgetenv("QT_QPA_PLATFORM");
    const QByteArray xName = displayArgument != nullptr ? QByteArray(displayArgument) : qgetenv("DISPLAY");
    QStringList problems;

    // The user's own list is tried in its order, as the toolkit will; a platform with no display
    // of its own (offscreen, vnc, ...) is the toolkit's to judge.
    const QByteArrayList entries = requested.split(';');
    bool userChose = false;
    for (const QByteArray &entry : entries) {
        const qsizetype options = entry.indexOf(':');
        const QByteArray platform = (options < 0 ? entry : entry.left(options)).trimmed();
        if (platform.isEmpty())
            continue;
        userChose = true;
        std::optional<QString> problem;
        if (platform == "xcb")
            problem = TryX(xName);
        else if (platform.startsWith("wayland"))
            problem = WaylandChoiceProblem(qgetenv("WAYLAND_DISPLAY"));
        if (!problem) {
            if (platform.startsWith("wayland"))
                HideXDisplay();
            return;
        }
        problems << *problem;
    }
    if (userChose) {
        FProblem = problems.join(QLatin1String("; "));
        return;
    }

    const QByteArray waylandName = qgetenv("WAYLAND_DISPLAY");
    const bool waylandOffered = !waylandName.isEmpty() || HandedWaylandSocket();
    if (xName.isEmpty() && !waylandOffered) {
        FProblem = QStringLiteral("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
        return;
    }
    if (!xName.isEmpty()) {
        const std::optional<QString> problem = TryX(xName);
        if (!problem) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            return;
        }
        problems << *problem;
    }
    if (waylandOffered) {
        const std::optional<QString> problem = WaylandChoiceProblem(waylandName);
        if (!problem) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            HideXDisplay();
            return;
        }
        problems << *problem;
    }
    FProblem = problems.join(QLatin1String("; "));
}

DisplayChoice::~DisplayChoice()
{
    if (FConnection != nullptr)
        xcb_disconnect(FConnection);
}

std::optional<QString> DisplayChoice::TryX(const QByteArray &name)
{
    if (name.isEmpty())
        return QStringLiteral("cannot open a display: DISPLAY is not set");
    if (FConnection != nullptr)
        return std::nullopt;
    xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return QStringLiteral("cannot open display %1").arg(Quoted(name));
    }
    FConnection = connection;
    return std::nullopt;
}
