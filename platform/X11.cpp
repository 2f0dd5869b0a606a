#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

xcb_connection_t *QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Interns several atoms in one round trip.
template <size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t *c, const char *const (&names)[N])
{
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (size_t i = 0; i < N; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr), std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

Reply Property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t length)
{
    return Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, length), nullptr),
                 std::free);
}

xcb_window_t Root(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A name in its two forms: the extended window manager's in UTF-8, and ICCCM's in Latin-1.
void SetNameProperties(QWidget *window, const char *utf8Property, xcb_atom_t latin1Property, const QString &name)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QByteArray utf8 = name.toUtf8();
    const QByteArray latin1 = name.toLatin1();
    const auto [property, utf8String] = Atoms(c, {utf8Property, "UTF8_STRING"});
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, utf8String, 8, static_cast<uint32_t>(utf8.size()),
                        utf8.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, latin1Property, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin1.size()), latin1.constData());
    xcb_flush(c);
}

// WM_HINTS: flags, input, initial_state, icon pixmap, icon window, icon x, icon y, icon mask, window group.
using WmHints = std::array<uint32_t, 9>;

// The window's hints as the toolkit set them; none set when it has set none.
WmHints ReadWmHints(xcb_connection_t *c, xcb_window_t window)
{
    WmHints hints{};
    if (Reply reply = Property(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
        reply && xcb_get_property_value_length(reply.get()) == int(sizeof hints))
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), sizeof hints);
    return hints;
}

void WriteWmHints(xcb_connection_t *c, xcb_window_t window, const WmHints &hints)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints.data());
}

// A window's frame as the window manager says it is, and the placement that follows it. Lives
// as a child of the window, so it goes with it.
class FramePlacement : public QObject, public QAbstractNativeEventFilter
{
public:
    FramePlacement(QWidget *window, xcb_connection_t *c) : QObject(window), FWindow(window), FConnection(c)
    {
        const auto [request, extents, state, maxVert, maxHorz, fullScreen] =
            Atoms(c, {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_WM_STATE",
                      "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"});
        FId = static_cast<xcb_window_t>(window->winId());
        FExtentsAtom = extents;
        FStateAtom = state;
        FFullStates = {maxVert, maxHorz, fullScreen};
        // Asked without first looking for a window manager that answers (three round trips on
        // the way to the first showing): nothing waits for the answer, and a request nobody
        // listens for is dropped.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = FId;
        event.type = request;
        xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~FramePlacement() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    void Place(FrameRule rule)
    {
        FRule = std::move(rule);
        FShown = FSettled = false;
        std::optional<QMargins> frame = Extents(FId);
        if (!frame && FWindow->parentWidget() != nullptr)
            frame = Extents(static_cast<xcb_window_t>(FWindow->parentWidget()->window()->winId()));
        const QMargins guess = frame.value_or(QMargins());
        const QRect outer = FRule(guess);
        const qreal ratio = FWindow->devicePixelRatioF();
        const QRect client((QPointF(outer.topLeft()) / ratio).toPoint(),
                           (QSizeF(outer.size().shrunkBy(guess)) / ratio).toSize());
        // A position that includes the frame is asked for with north-west gravity: the window
        // manager puts the frame's corner there, whatever the frame turns out to be. The
        // widget is told the same rectangle, so that showing it does not ask again without.
        FWindow->setGeometry(client);
        QWindow *handle = FWindow->windowHandle();
        handle->resize(client.size());
        handle->setFramePosition(client.topLeft());
        FAskedCorner = (QPointF(client.topLeft()) * ratio).toPoint();
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        if (!FRule || FSettled)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (e->window == FId && (e->atom == FExtentsAtom || e->atom == FStateAtom))
                Correct();
            break;
        }
        case XCB_EXPOSE:
            // The window is on the screen: the window manager has put its frame in place.
            if (reinterpret_cast<const xcb_expose_event_t *>(event)->window == FId && !FShown) {
                FShown = true;
                Correct();
            }
            break;
        }
        return false;
    }

private:
    QWidget *FWindow;
    xcb_connection_t *FConnection;
    xcb_window_t FId = 0;
    xcb_atom_t FExtentsAtom = 0;
    xcb_atom_t FStateAtom = 0;
    std::array<xcb_atom_t, 3> FFullStates{};
    FrameRule FRule;
    QPoint FAskedCorner; // the corner last asked for, in device pixels
    bool FShown = false;
    bool FSettled = false;

    std::optional<QMargins> Extents(xcb_window_t window) const
    {
        Reply reply = Property(FConnection, window, FExtentsAtom, XCB_ATOM_CARDINAL, 4);
        if (!reply || xcb_get_property_value_length(reply.get()) != 16)
            return std::nullopt;
        const auto *v = static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
        return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
    }

    // Maximised or full screen: the window manager's place and size, not the rule's.
    bool Filling() const
    {
        Reply reply = Property(FConnection, FId, FStateAtom, XCB_ATOM_ATOM, 64);
        if (!reply)
            return false;
        const auto *atoms = static_cast<xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        return std::any_of(atoms, atoms + count, [this](xcb_atom_t a) {
            return std::find(FFullStates.begin(), FFullStates.end(), a) != FFullStates.end();
        });
    }

    // The toolkit asks for sizes in steps of its scale factor, so that its own pixels stay
    // whole; a frame of an odd size would then keep the outer size a pixel off.
    void DropSizeIncrement()
    {
        constexpr uint32_t ResizeIncrement = 1u << 6, BaseSize = 1u << 8;
        Reply reply = Property(FConnection, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
        if (!reply || xcb_get_property_value_length(reply.get()) != 18 * 4)
            return;
        uint32_t hints[18];
        std::memcpy(hints, xcb_get_property_value(reply.get()), sizeof hints);
        if ((hints[0] & (ResizeIncrement | BaseSize)) == 0)
            return;
        hints[0] &= ~(ResizeIncrement | BaseSize);
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
    }

    // Brings the window to the rule's place and size for the frame now known. The corner is
    // asked for again only when the rule moves it (a box centred by a frame other than the one
    // guessed); where the window manager put it is not read back, since windows are seen at
    // passing places while they are framed (KWin has the frame at 0,0 when it publishes the
    // extents). Once the window is on the screen with its frame known, the frame is final: later
    // changes, the user's or the window manager's, are not the placement's business.
    void Correct()
    {
        if (Filling()) {
            // Shown maximised: the frame now known is the maximised one, and the window
            // manager restores the place and size the window had when it was mapped.
            FSettled = FShown;
            return;
        }
        const std::optional<QMargins> frame = Extents(FId);
        if (!frame)
            return;
        const QRect outer = FRule(*frame);
        const QSize client = outer.size().shrunkBy(*frame);
        const bool move = outer.topLeft() != FAskedCorner;
        // The size is compared with the window's own: some window managers (fluxbox) drop
        // requests made while the window is iconic, and the next check asks again.
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, FId), nullptr), std::free);
        const bool resize = geometry && client != QSize(geometry->width, geometry->height);
        FSettled = FShown;
        if (!move && !resize)
            return;
        if (resize)
            DropSizeIncrement();
        uint32_t values[4];
        int n = 0;
        if (move) {
            values[n++] = uint32_t(outer.x());
            values[n++] = uint32_t(outer.y());
        }
        if (resize) {
            values[n++] = uint32_t(client.width());
            values[n++] = uint32_t(client.height());
        }
        const uint16_t mask = (move ? XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y : 0)
                              | (resize ? XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT : 0);
        xcb_configure_window(FConnection, FId, mask, values);
        xcb_flush(FConnection);
        FAskedCorner = outer.topLeft();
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
    if (FramePlacement *placement = Placement(window)) {
        placement->Place(std::move(rule));
        return;
    }
    // Without X11 the window system knows nothing of a frame here; the window is what is placed.
    const QRect outer = rule(QMargins());
    const qreal ratio = window->devicePixelRatioF();
    window->setGeometry(QRect((QPointF(outer.topLeft()) / ratio).toPoint(), (QSizeF(outer.size()) / ratio).toSize()));
}

void SetInitiallyIconic(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    constexpr uint32_t StateHint = 1u << 1, IconicState = 3;
    WmHints hints = ReadWmHints(c, id);
    hints[0] |= StateHint;
    hints[2] = IconicState;
    WriteWmHints(c, id, hints);
}

void FlushRequests()
{
    if (xcb_connection_t *c = QtConnection())
        xcb_flush(c);
}

void SetIconName(QWidget *window, const QString &name)
{
    SetNameProperties(window, "_NET_WM_ICON_NAME", XCB_ATOM_WM_ICON_NAME, name);
}

void SetWindowName(QWidget *window, const QString &name)
{
    SetNameProperties(window, "_NET_WM_NAME", XCB_ATOM_WM_NAME, name);
}

void DropWindowIcon(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto [netIcon] = Atoms(c, {"_NET_WM_ICON"});
    xcb_delete_property(c, id, netIcon);
    constexpr uint32_t IconHints = 1u << 2 | 1u << 3 | 1u << 5; // pixmap, window, mask
    WmHints hints = ReadWmHints(c, id);
    if (hints[0] & IconHints) {
        hints[0] &= ~IconHints;
        hints[3] = hints[4] = hints[7] = 0;
        WriteWmHints(c, id, hints);
    }
}

void SkipTaskbar(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto [state, skipTaskbar, skipPager] =
        Atoms(c, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // The toolkit adds its own states to these when it maps the window.
    const xcb_atom_t states[] = {skipTaskbar, skipPager};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, states);
}
