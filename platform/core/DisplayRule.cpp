// Which window system the toolkit is asked for, from the names the user and the session give and
// from what their displays answer.
#include "DisplayRule.h"

#include <QStringList>

// Candidates are tried in order, and the first without a problem ends the search; the reasons of
// those before it are dropped, or joined into one Problem when no candidate is left. A request
// that names at least one platform is final: the session's own displays are then not considered. A
// probe runs only when its candidate comes up or a fallback is weighed.
QByteArray PlatformName(const QByteArray &entry)
{
    const qsizetype options = entry.indexOf(':');
    return (options < 0 ? entry : entry.left(options)).trimmed();
}

DisplayDecision ChooseDisplay(const DisplayNames &names, XServerQuestion question, const DisplayProbe &askX,
                              const DisplayProbe &askWayland)
{
    const auto xProblem = [&]() -> std::optional<QString> {
        if (names.X.isEmpty())
            return QStringLiteral("cannot open a display: DISPLAY is not set");
        if (question == XServerQuestion::LeftToToolkit)
            return std::nullopt;
        return askX();
    };
    QStringList problems;

    bool userChose = false;
    for (const QByteArray &entry : names.Requested.split(';')) {
        const QByteArray platform = PlatformName(entry);
        // Empty entries are no choice, so a request of ";" still goes on to the session's
        // displays.
        if (platform.isEmpty())
            continue;
        userChose = true;
        std::optional<QString> problem;
        if (platform == "xcb")
            problem = xProblem();
        else if (platform.startsWith("wayland"))
            problem = askWayland();
        // A platform with no probe here, such as offscreen, has no problem and is accepted at
        // once. Platform stays empty, so with "wayland;xcb" and no compositor the whole list
        // stands and HideX is false.
        if (!problem)
            return {std::nullopt, {}, platform.startsWith("wayland")};
        problems << *problem;
    }
    if (userChose)
        return {problems.join(QLatin1String("; "))};

    const bool waylandOffered = !names.Wayland.isEmpty() || names.WaylandHanded;
    if (names.X.isEmpty() && !waylandOffered)
        return {QStringLiteral("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set")};
    if (!names.X.isEmpty()) {
        const std::optional<QString> problem = xProblem();
        if (!problem) {
            // Should the X server not answer the toolkit, it goes on to the compositor.
            const bool fallBack = question == XServerQuestion::LeftToToolkit && waylandOffered && !askWayland();
            return {std::nullopt, fallBack ? QByteArray("xcb;wayland") : QByteArray("xcb")};
        }
        problems << *problem;
    }
    if (waylandOffered) {
        const std::optional<QString> problem = askWayland();
        if (!problem)
            return {std::nullopt, "wayland", true};
        problems << *problem;
    }
    return {problems.join(QLatin1String("; "))};
}
