// What the widget units ask of the window system: the implementation of the platform the
// toolkit started on.
#include "WindowSystem.h"

#include "WindowSystemLog.h"
#include "offscreen/RecordingWindowSystem.h"
#include "wayland/WaylandWindowSystem.h"
#include "x11/X11WindowSystem.h"

#include <QGuiApplication>
#include <QWidget>

namespace {

std::unique_ptr<WindowSystem> MakeForPlatform(const QString &platform)
{
    if (platform == QLatin1String("xcb"))
        if (std::unique_ptr<WindowSystem> x11 = x11::MakeWindowSystem())
            return x11;
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland::MakeWindowSystem();
    // Any other platform draws into memory or onto a screen of its own: nothing frames or
    // places its windows but the program.
    return offscreen::MakeWindowSystem();
}

} // namespace

void SetClientGeometry(QWidget *window, const QRect &client)
{
    const qreal ratio = window->devicePixelRatioF();
    window->setGeometry(QRect((QPointF(client.topLeft()) / ratio).toPoint(), (QSizeF(client.size()) / ratio).toSize()));
}

WindowSystem &TheWindowSystem()
{
    // Made for the application object that runs: a later one (a test's) has a connection anew.
    static const QCoreApplication *madeFor = nullptr;
    static std::unique_ptr<WindowSystem> running;
    if (!running || madeFor != QCoreApplication::instance()) {
        const QString platform = QGuiApplication::platformName();
        running = MakeForPlatform(platform);
        madeFor = QCoreApplication::instance();
        WINDOW_SYSTEM_TRACE << "window system for the platform" << platform;
    }
    return *running;
}
