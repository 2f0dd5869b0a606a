// A window placed by its outer frame on X11: the requests and events of the placement.
#include "FramePlacement.h"

#include "FrameCorrection.h"
#include "FrameReading.h"
#include "ManagerlessFocus.h"
#include "SizeHints.h"
#include "WindowSystemLog.h"
#include "XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace x11 {

namespace {

// A window's placement: asks for its frame, watches the manager's answers, reads the window at
// each and carries out the correction's requests. Lives as a child of the window, so it goes
// with it.
class FramePlacement : public QObject, public QAbstractNativeEventFilter
{
public:
    FramePlacement(QWidget *window, xcb_connection_t *c) : QObject(window), FWindow(window), FConnection(c)
    {
        FId = static_cast<xcb_window_t>(window->winId());
        // Asked without first looking for a window manager that answers (three round trips on
        // the way to the first showing): nothing waits for the answer, and a request nobody
        // listens for is dropped.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = FId;
        event.type = AtomOf(c, Atom::RequestFrameExtents);
        xcb_send_event(c, 0, RootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~FramePlacement() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    void Place(FrameRule rule)
    {
        std::optional<QMargins> frame = PublishedExtents(FConnection, FId);
        if (!frame && FWindow->parentWidget() != nullptr)
            frame = FrameOf(FConnection, static_cast<xcb_window_t>(FWindow->parentWidget()->window()->winId()));
        const QMargins guess = frame.value_or(QMargins());
        FCorrection.emplace(std::move(rule), guess, FId);
        const QRect first = FCorrection->FirstPlace();
        const qreal ratio = FWindow->devicePixelRatioF();
        const QRect client((QPointF(first.topLeft()) / ratio).toPoint(), (QSizeF(first.size()) / ratio).toSize());
        // A position that includes the frame is asked for with north-west gravity: the window
        // manager puts the frame's corner there, whatever the frame turns out to be. The
        // widget is told the same rectangle, so that showing it does not ask again without.
        FWindow->setGeometry(client);
        QWindow *handle = FWindow->windowHandle();
        handle->resize(client.size());
        handle->setFramePosition(client.topLeft());
        WINDOW_SYSTEM_TRACE << "window" << FId << "placed at" << QRect(first.topLeft(), first.size().grownBy(guess))
                            << "for the frame" << (frame ? "known" : "guessed") << guess;
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        if (!FCorrection)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (FramedAfterSettling(event)) {
            FCorrection->FramedAfterSettling();
            CorrectSoon();
            return false;
        }
        if (!FCorrection->Open())
            return false;
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (e->window == FId
                && (e->atom == AtomOf(FConnection, Atom::FrameExtents)
                    || e->atom == AtomOf(FConnection, Atom::WmState)))
                CorrectSoon();
            break;
        }
        case XCB_EXPOSE:
            // The window is on the screen: the window manager has put its frame in place.
            if (reinterpret_cast<const xcb_expose_event_t *>(event)->window == FId && !FCorrection->OnScreen()) {
                FCorrection->Exposed();
                CorrectSoon();
            }
            break;
        case XCB_CONFIGURE_NOTIFY:
            // The window manager's answer to a correction, or a change of its own that it does
            // not announce otherwise (fvwm restoring a window it maximised).
            if (FCorrection->OnScreen() && reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == FId)
                CorrectSoon();
            break;
        }
        return false;
    }

private:
    QWidget *FWindow;
    xcb_connection_t *FConnection;
    xcb_window_t FId = 0;
    std::optional<FrameCorrection> FCorrection;
    bool FCorrectionDue = false;
    bool FFocusChecked = false;
    std::optional<bool> FPlacesClients;

    // Extents that are not empty, for a window settled while its manager said it had none.
    bool FramedAfterSettling(const xcb_generic_event_t *event) const
    {
        if (FCorrection->CurrentStage() != FrameCorrection::Stage::SettledUnframed
            || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window != FId || e->atom != AtomOf(FConnection, Atom::FrameExtents))
            return false;
        const std::optional<QMargins> frame = PublishedExtents(FConnection, FId);
        return frame && !frame->isNull();
    }

    // Whether the manager takes a corner asked for a window it manages as the client's
    // (Enlightenment, see FrameCorrection), by its name, asked once.
    bool ManagerPlacesClients()
    {
        if (!FPlacesClients)
            FPlacesClients = WindowManagerName(FConnection) == "Enlightenment";
        return *FPlacesClients;
    }

    // Maximised or full screen. The states count only where the window manager supports them:
    // the toolkit writes them itself before mapping, and one that knows nothing of them (twm)
    // leaves them there on a normal window.
    bool Filling(const std::vector<xcb_atom_t> &states, const std::vector<xcb_atom_t> &supported) const
    {
        const xcb_atom_t full[] = {AtomOf(FConnection, Atom::MaximizedVert), AtomOf(FConnection, Atom::MaximizedHorz),
                                   AtomOf(FConnection, Atom::FullScreen)};
        return std::any_of(std::begin(full), std::end(full),
                           [&](xcb_atom_t a) { return Lists(states, a) && Lists(supported, a); });
    }

    // Corrects once the events now at hand have been handled, among them the expose that draws
    // the window: the correction waits for the X server, the first drawing need not.
    void CorrectSoon()
    {
        if (std::exchange(FCorrectionDue, true))
            return;
        QTimer::singleShot(0, this, [this] {
            FCorrectionDue = false;
            if (FCorrection->Open())
                Correct();
        });
    }

    // Reads the window and its manager, all asked at once: one round trip. The size is compared
    // with the window's own: some window managers (fluxbox) drop requests made while the window
    // is iconic, and the next check asks again.
    void Correct()
    {
        xcb_connection_t *c = FConnection;
        const auto states = xcb_get_property(c, 0, FId, AtomOf(c, Atom::WmState), XCB_ATOM_ATOM, 0, 64);
        const auto extents = xcb_get_property(c, 0, FId, AtomOf(c, Atom::FrameExtents), XCB_ATOM_CARDINAL, 0, 4);
        const auto geometry = xcb_get_geometry(c, FId);
        const auto normalHints = xcb_get_property(c, 0, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
        const auto supported = AskSupported(c);
        const auto icccmState = xcb_get_property(c, 0, FId, AtomOf(c, Atom::IcccmState), XCB_ATOM_ANY, 0, 2);
        const auto place = xcb_translate_coordinates(c, FId, RootOf(c), 0, 0);
        FrameCorrection::Look look;
        look.States = ItemsOf<xcb_atom_t>(ReplyTo(c, states));
        look.Extents = ExtentsIn(c, ReplyTo(c, extents));
        const auto size = Own(xcb_get_geometry_reply(c, geometry, nullptr));
        const PropertyReply normalHintsReply = ReplyTo(c, normalHints);
        const std::vector<xcb_atom_t> supports = ItemsOf<xcb_atom_t>(ReplyTo(c, supported));
        const PropertyReply icccmStateReply = ReplyTo(c, icccmState);
        const auto placeReply = Own(xcb_translate_coordinates_reply(c, place, nullptr));
        look.Filling = Filling(look.States, supports);
        look.ManagerSaysFrames = Lists(supports, AtomOf(c, Atom::FrameExtents));
        look.Wrapping = [this] { return WrappingFrame(FConnection, FId).value_or(QMargins()); };
        if (size)
            look.Size = QSize(size->width, size->height);
        if (placeReply)
            look.Place = QPoint(placeReply->dst_x, placeReply->dst_y);
        // Once the manager has taken the window over: before, it maps the frame at the corner asked.
        look.PlacesClients = icccmStateReply && icccmStateReply->type != XCB_ATOM_NONE && ManagerPlacesClients();

        if (FCorrection->OnScreen() && !std::exchange(FFocusChecked, true))
            TakeFocusWithoutManager(c, FWindow, icccmStateReply);
        const std::optional<FrameCorrection::Request> request = FCorrection->Correct(look);
        if (!request)
            return;
        if (request->DropSizeIncrement)
            DropSizeIncrement(c, FId, normalHintsReply);
        uint32_t values[4];
        int n = 0;
        uint16_t mask = 0;
        if (request->Corner) {
            values[n++] = uint32_t(request->Corner->x());
            values[n++] = uint32_t(request->Corner->y());
            mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
        }
        if (request->Size) {
            values[n++] = uint32_t(request->Size->width());
            values[n++] = uint32_t(request->Size->height());
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        }
        xcb_configure_window(c, FId, mask, values);
        xcb_flush(c);
    }
};

FramePlacement *Placement(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return nullptr;
    for (QObject *child : window->children())
        if (auto *placement = dynamic_cast<FramePlacement *>(child))
            return placement;
    return new FramePlacement(window, c);
}

} // namespace

void AskForFrame(QWidget *window)
{
    Placement(window);
}

void PlaceFrame(QWidget *window, FrameRule rule)
{
    if (FramePlacement *placement = Placement(window))
        placement->Place(std::move(rule));
}

} // namespace x11
