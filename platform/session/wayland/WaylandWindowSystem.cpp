// The window system when the program runs natively on Wayland.
#include "WaylandWindowSystem.h"

#include "BoxInFront.h"
#include "BoxTitleBar.h"
#include "PluginFaults.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace wayland {

namespace {

// Waits for the window's first exposure, then minimises it, and goes: the protocol has no way to
// map a window minimised.
class FirstExposure : public QObject
{
public:
    explicit FirstExposure(QWidget *widget) : QObject(widget->windowHandle()), FWidget(widget) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            // After the expose is handled, so that the first frame is drawn before the request.
            QTimer::singleShot(0, FWidget, [widget = FWidget] {
                if (widget != nullptr)
                    widget->showMinimized();
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> FWidget;
};

// Sizes a window just shown so that it measures outer (in device pixels) with the frame the
// toolkit draws around it. A compositor that draws the frame itself tells the client nothing of
// it: there the client is outer's size, and the compositor's frame lies around it. The toolkit
// makes its decorations when the window is shown; before, they measure nothing.
void FitToolkitFrame(QWidget *window, QSize outer)
{
    const QMargins frame = window->windowHandle()->frameMargins();
    if (!frame.isNull())
        window->resize((QSizeF(outer) / window->devicePixelRatioF()).toSize().shrunkBy(frame));
}

// Whether the compositor draws the windows' frames itself (KWin, sway, which offer to through
// xdg-decoration, and the toolkit takes the offer), as a window of the program shown so far other
// than except tells: one without a frame of the toolkit's has the compositor's. False where none
// has been shown.
bool CompositorDrawsFrames(const QWidget *except)
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle() != nullptr && window != except->windowHandle()
            && window->type() != Qt::Popup && window->type() != Qt::ToolTip)
            return window->frameMargins().isNull();
    return false;
}

class WaylandWindowSystem final : public WindowSystem
{
public:
    // The native window waits for the first showing: the compositor asks nothing of it before.
    void PrepareWindow(QWidget *) override {}

    // The compositor knows nothing of a frame here: the window is what is placed, where the
    // compositor lets a client place it at all.
    void PlaceFrame(QWidget *window, FrameRule rule) override { SetClientGeometry(window, rule(QMargins())); }

    void ShowForm(QWidget *window, const QRect &outer, TShowCommand command, const QString &) override
    {
        PlaceFrame(window, [outer](const QMargins &) { return outer; });
        switch (command) {
        case TShowCommand::Normal: break;
        case TShowCommand::Maximized:
            // Maximised before its first showing, so that the compositor's first word is the
            // maximised size: shown normal first, the window drew a frame at its normal size and
            // committed it after agreeing to the maximised one, which GNOME Shell then kept. The
            // normal size that restoring returns to is fitted once the toolkit's frame exists,
            // before any word of the compositor's is taken.
            window->setWindowState(Qt::WindowMaximized);
            break;
        case TShowCommand::Minimized:
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->winId();
            window->windowHandle()->installEventFilter(new FirstExposure(window));
            break;
        }
        window->show();
        FitToolkitFrame(window, outer.size());
    }

    // Where the compositor draws the frames, the box keeps the compositor's.
    void PrepareBox(QDialog *box, const QString &caption) override
    {
        if (!CompositorDrawsFrames(box))
            AddBoxTitleBar(box, caption);
        // The toolkit hands a window the box blocks the keyboard the compositor gives it, and the
        // box asks for it back (see the message box). A compositor that refuses (sway) leaves the
        // keyboard there, and the window clicked over the box.
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, box, [box](QWindow *focused) {
            if (focused == nullptr || focused == box->windowHandle())
                return;
            ShowAnewUnlessGranted(box, [box] {
                const QWindow *now = QGuiApplication::focusWindow();
                return now != nullptr && now != box->windowHandle();
            });
        });
    }

    QRect WorkArea(const QRect &, const QRect &available) const override { return available; }

    void BeforeHide(QWidget *window) override { WaitForLastFrame(window); }

    // During EndProgram, where the plugin cannot destroy a window safely.
    bool WindowOutlivesForm() const override { return FEnding; }

    void EndProgram(int exitCode, const std::function<void()> &destroyForms) override
    {
        // A window left alive needs the process to end here.
        FEnding = RunningPluginFaults().FrameRace;
        destroyForms();
        EndWhereTeardownIsUnsound(exitCode);
    }

    bool IsUnmarkedRepeat(const QKeyEvent *) const override { return false; }
    bool IsStillDown(const QKeyEvent *) const override { return false; }
    bool DisplayLost() const override { return false; }

private:
    bool FEnding = false;
};

} // namespace

std::unique_ptr<WindowSystem> MakeWindowSystem()
{
    return std::make_unique<WaylandWindowSystem>();
}

} // namespace wayland
