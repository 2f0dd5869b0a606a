// Where an X11 window manager leaves the keyboard on a window a modal box blocks.
#include "KeyboardRefusal.h"

#include "BoxInFront.h"
#include "XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QWindow>

namespace x11 {

namespace {

class RefusalWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    RefusalWatch(QDialog *box, xcb_connection_t *c) : QObject(box), FBox(box), FConnection(c)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~RefusalWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    RefusalWatch(const RefusalWatch &) = delete;
    RefusalWatch &operator=(const RefusalWatch &) = delete;

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
            return false;
        const auto *e = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        QWindow *own = FBox->windowHandle();
        if (own == nullptr || QGuiApplication::modalWindow() != own || e->event == xcb_window_t(own->winId())
            || e->detail == XCB_NOTIFY_DETAIL_POINTER || e->mode == XCB_NOTIFY_MODE_GRAB
            || e->mode == XCB_NOTIFY_MODE_UNGRAB)
            return false;
        // Asked once, at the first such focus: no round trip for a box nobody clicks past.
        if (!FAskedName) {
            FAskedName = true;
            FMarksUrgentOnly = WindowManagerName(FConnection) == "wlroots wm";
        }
        if (FMarksUrgentOnly)
            ShowAnewUnlessGranted(FBox, [this] { return KeyboardOnBlockedWindow(); });
        return false;
    }

private:
    QDialog *FBox;
    xcb_connection_t *FConnection;
    bool FAskedName = false;
    bool FMarksUrgentOnly = false;

    // The toolkit keeps its own focus on the box; the X server's tells where the keyboard is.
    bool KeyboardOnBlockedWindow() const
    {
        const auto focus = Own(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
        if (!focus || focus->focus == xcb_window_t(FBox->winId()))
            return false;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window != FBox->windowHandle() && window->handle() != nullptr
                && xcb_window_t(window->winId()) == focus->focus)
                return true;
        return false;
    }
};

} // namespace

void WatchKeyboardRefusal(QDialog *box, xcb_connection_t *c)
{
    new RefusalWatch(box, c);
}

} // namespace x11
