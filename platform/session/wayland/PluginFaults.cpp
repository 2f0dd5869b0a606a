// What the toolkit's Wayland plugin of a given version gets wrong at the end, and the workarounds.
#include "PluginFaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <link.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KELVORN_LEAK_CHECK 1
#endif
#endif

namespace wayland {

// --- Which versions of the toolkit's Wayland plugin need the exit workaround -------------------
//
// qtwayland's own history, which tells where the plugin is sound:
// - 551a788f "Fix frame sync related to unprotected multithread access" (eaa7c263 on the way to
//   6.5) puts the frame callback's freeing, on both threads, under the window's frame lock,
//   which hiding a window now takes too: first in 6.4.3 and 6.5.0.
// - e4cebf9f "Destroy frame queue before display" (a76bf824 on the way to 6.6): first in 6.5.1.
// From 6.5.1 on the toolkit's own teardown runs and windows are destroyed as anywhere else.

PluginFaults FaultsOfPlugin(const QVersionNumber &version)
{
    PluginFaults faults;
    faults.FrameRace = version < QVersionNumber(6, 4, 3);
    faults.TeardownAfterDisconnect = version < QVersionNumber(6, 5, 1);
    return faults;
}

QVersionNumber VersionInLibraryName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype at = name.indexOf(QLatin1String(".so."));
    if (at < 0)
        return {};
    const QString digits = name.mid(at + 4);
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(digits, &end);
    if (end != digits.size() || version.segmentCount() < 3)
        return {};
    return version;
}

namespace {

// The toolkit's Wayland plugin, by the version of its client library as the process loaded it:
// the plugin may be older than the toolkit's core, never newer, so the core's version stands in
// for a library whose file name does not tell.
QVersionNumber WaylandPluginVersion()
{
    QVersionNumber version;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QString name = QFile::decodeName(info->dlpi_name);
            if (!QFileInfo(name).fileName().startsWith(QLatin1String("libQt6WaylandClient.so")))
                return 0;
            *static_cast<QVersionNumber *>(found) = VersionInLibraryName(QFileInfo(name).canonicalFilePath());
            return 1;
        },
        &version);
    return version.isNull() ? QVersionNumber::fromString(QLatin1String(qVersion())) : version;
}

} // namespace

// The library is loaded once the application runs on Wayland, and stays.
PluginFaults RunningPluginFaults()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    static const PluginFaults faults = FaultsOfPlugin(WaylandPluginVersion());
    return faults;
}

namespace {

// Counts the window's update requests, which the toolkit delivers only once the compositor has
// answered its last frame, and keeps them from drawing the window again.
class FrameAnswer : public QObject
{
public:
    explicit FrameAnswer(QWindow *window) : FWindow(window) { window->installEventFilter(this); }
    ~FrameAnswer() override
    {
        if (FWindow != nullptr)
            FWindow->removeEventFilter(this);
    }
    int Seen() const { return FSeen; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        ++FSeen;
        return true;
    }

private:
    QPointer<QWindow> FWindow;
    int FSeen = 0;
};

// A compositor answers a frame at its next repaint, 16 ms at 60 Hz, later on a machine short of
// time; it answers none for a window it does not show. Hiding a window before the answer is
// what the wait is there to prevent, so it is long.
constexpr int FrameAnswerWait = 1000;

} // namespace

void WaitForLastFrame(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle == nullptr || !handle->isVisible() || !RunningPluginFaults().FrameRace)
        return;
    const FrameAnswer answers(handle);
    // Not a nested event loop: one that starts after the application was told to quit returns at
    // once, and ending a session is when this wait matters most. No user input meanwhile: the
    // window is on its way out.
    const QDeadlineTimer deadline(FrameAnswerWait);
    QTimer wake;
    wake.start(FrameAnswerWait);
    // Two requests. The event thread hands the first over when the compositor answers, but while
    // it still holds the window's frame lock, which it goes on to signal: a window destroyed
    // then leaves it a destroyed mutex. The plugin takes that lock to accept the second, which so
    // comes only once the thread has let go of the window.
    for (int asked = 1; asked <= 2 && !deadline.hasExpired(); ++asked) {
        handle->requestUpdate();
        while (answers.Seen() < asked && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void EndWhereTeardownIsUnsound(int exitCode)
{
    if (!RunningPluginFaults().Any())
        return;
    std::fflush(nullptr);
#ifdef KELVORN_LEAK_CHECK
    // The check would have run at exit, which this leaves out.
    __lsan_do_leak_check();
#endif
    _exit(exitCode);
}

} // namespace wayland
