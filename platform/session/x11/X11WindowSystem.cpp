// The window system on X11.
#include "X11WindowSystem.h"

#include "FramePlacement.h"
#include "HeldKeys.h"
#include "KeyboardRefusal.h"
#include "WindowProperties.h"
#include "WorkArea.h"
#include "XConnection.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

namespace x11 {

namespace {

class X11WindowSystem final : public WindowSystem
{
public:
    explicit X11WindowSystem(xcb_connection_t *connection) : FConnection(connection), FHeldKeys(connection)
    {
        QCoreApplication::instance()->installNativeEventFilter(&FHeldKeys);
    }

    ~X11WindowSystem() override
    {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeNativeEventFilter(&FHeldKeys);
    }

    X11WindowSystem(const X11WindowSystem &) = delete;
    X11WindowSystem &operator=(const X11WindowSystem &) = delete;

    void PrepareWindow(QWidget *window) override { AskForFrame(window); }

    void PlaceFrame(QWidget *window, FrameRule rule) override { x11::PlaceFrame(window, std::move(rule)); }

    void ShowForm(QWidget *window, const QRect &outer, TShowCommand command, const QString &iconName) override
    {
        x11::PlaceFrame(window, [outer](const QMargins &) { return outer; });
        SetIconName(window, iconName);
        switch (command) {
        case TShowCommand::Normal: window->show(); break;
        case TShowCommand::Maximized: window->showMaximized(); break;
        case TShowCommand::Minimized:
            // The toolkit's own way to map a window iconic loses the request once the window's
            // geometry has been set.
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            SetInitiallyIconic(window);
            window->show();
            break;
        }
        // The map goes to the server now rather than when the event loop next waits.
        xcb_flush(FConnection);
    }

    void PrepareBox(QDialog *box, const QString &caption) override
    {
        // A transparent icon is no answer: some window managers draw it as a black square.
        DropWindowIcon(box);
        SkipTaskbar(box);
        // The toolkit puts the program's name in place of an empty title.
        SetWindowName(box, caption);
        WatchKeyboardRefusal(box, FConnection);
    }

    QRect WorkArea(const QRect &monitor, const QRect &available) const override
    {
        return MonitorWorkArea(monitor, available);
    }

    void BeforeHide(QWidget *) override {}
    bool WindowOutlivesForm() const override { return false; }
    void EndProgram(int, const std::function<void()> &destroyForms) override { destroyForms(); }

    bool IsUnmarkedRepeat(const QKeyEvent *event) const override { return FHeldKeys.IsRepeat(event); }
    bool IsStillDown(const QKeyEvent *release) const override { return FHeldKeys.IsDown(release); }
    bool DisplayLost() const override { return xcb_connection_has_error(FConnection) != 0; }

private:
    xcb_connection_t *FConnection;
    HeldKeys FHeldKeys;
};

} // namespace

std::unique_ptr<WindowSystem> MakeWindowSystem()
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return nullptr;
    return std::make_unique<X11WindowSystem>(c);
}

} // namespace x11
