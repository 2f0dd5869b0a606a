#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

xcb_connection_t *QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The atoms this unit uses, interned together in one round trip on first need. The toolkit
// keeps one connection for the application's life; another is interned for anew.
enum Atom : size_t {
    RequestFrameExtents,
    FrameExtents,
    WmState,
    MaximizedVert,
    MaximizedHorz,
    FullScreen,
    SkipTaskbarState,
    SkipPagerState,
    WmName,
    WmIconName,
    WmIcon,
    Utf8String,
    AtomCount
};

xcb_atom_t AtomOf(xcb_connection_t *c, Atom atom)
{
    static constexpr const char *Names[AtomCount] = {
        "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS",
        "_NET_WM_STATE",
        "_NET_WM_STATE_MAXIMIZED_VERT",
        "_NET_WM_STATE_MAXIMIZED_HORZ",
        "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER",
        "_NET_WM_NAME",
        "_NET_WM_ICON_NAME",
        "_NET_WM_ICON",
        "UTF8_STRING",
    };
    static xcb_connection_t *internedFor = nullptr;
    static std::array<xcb_atom_t, AtomCount> atoms{};
    if (internedFor != c) {
        std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
        for (size_t i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(Names[i])), Names[i]);
        for (size_t i = 0; i < AtomCount; ++i) {
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                xcb_intern_atom_reply(c, cookies[i], nullptr), std::free);
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        internedFor = c;
    }
    return atoms[atom];
}

Reply PropertyReply(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    return Reply(xcb_get_property_reply(c, cookie, nullptr), std::free);
}

Reply Property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t length)
{
    return PropertyReply(c, xcb_get_property(c, 0, window, property, type, 0, length));
}

xcb_window_t Root(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A name in its two forms: the extended window manager's in UTF-8, and ICCCM's in Latin-1.
void SetNameProperties(QWidget *window, Atom utf8Property, xcb_atom_t latin1Property, const QString &name)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QByteArray utf8 = name.toUtf8();
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, AtomOf(c, utf8Property), AtomOf(c, Utf8String), 8,
                        static_cast<uint32_t>(utf8.size()), utf8.constData());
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
        FId = static_cast<xcb_window_t>(window->winId());
        // Asked without first looking for a window manager that answers (three round trips on
        // the way to the first showing): nothing waits for the answer, and a request nobody
        // listens for is dropped.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = FId;
        event.type = AtomOf(c, RequestFrameExtents);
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
            if (e->window == FId
                && (e->atom == AtomOf(FConnection, FrameExtents) || e->atom == AtomOf(FConnection, WmState)))
                CorrectSoon();
            break;
        }
        case XCB_EXPOSE:
            // The window is on the screen: the window manager has put its frame in place.
            if (reinterpret_cast<const xcb_expose_event_t *>(event)->window == FId && !FShown) {
                FShown = true;
                CorrectSoon();
            }
            break;
        }
        return false;
    }

private:
    QWidget *FWindow;
    xcb_connection_t *FConnection;
    xcb_window_t FId = 0;
    FrameRule FRule;
    QPoint FAskedCorner; // the corner last asked for, in device pixels
    bool FShown = false;
    bool FSettled = false;
    bool FCorrectionDue = false;

    std::optional<QMargins> Extents(xcb_window_t window) const
    {
        return ExtentsIn(Property(FConnection, window, AtomOf(FConnection, FrameExtents), XCB_ATOM_CARDINAL, 4));
    }

    static std::optional<QMargins> ExtentsIn(const Reply &reply)
    {
        if (!reply || xcb_get_property_value_length(reply.get()) != 16)
            return std::nullopt;
        const auto *v = static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
        return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
    }

    // Maximised or full screen: the window manager's place and size, not the rule's.
    bool Filling(const Reply &states) const
    {
        if (!states)
            return false;
        const xcb_atom_t full[] = {AtomOf(FConnection, MaximizedVert), AtomOf(FConnection, MaximizedHorz),
                                   AtomOf(FConnection, FullScreen)};
        const auto *atoms = static_cast<xcb_atom_t *>(xcb_get_property_value(states.get()));
        const int count = xcb_get_property_value_length(states.get()) / 4;
        return std::any_of(atoms, atoms + count, [&full](xcb_atom_t a) {
            return std::find(std::begin(full), std::end(full), a) != std::end(full);
        });
    }

    // The toolkit asks for sizes in steps of its scale factor, so that its own pixels stay
    // whole; a frame of an odd size would then keep the outer size a pixel off.
    void DropSizeIncrement(const Reply &normalHints)
    {
        constexpr uint32_t ResizeIncrement = 1u << 6, BaseSize = 1u << 8;
        if (!normalHints || xcb_get_property_value_length(normalHints.get()) != 18 * 4)
            return;
        uint32_t hints[18];
        std::memcpy(hints, xcb_get_property_value(normalHints.get()), sizeof hints);
        if ((hints[0] & (ResizeIncrement | BaseSize)) == 0)
            return;
        hints[0] &= ~(ResizeIncrement | BaseSize);
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
    }

    // Corrects once the events now at hand have been handled, among them the expose that draws
    // the window: the correction waits for the X server, the first drawing need not.
    void CorrectSoon()
    {
        if (std::exchange(FCorrectionDue, true))
            return;
        QTimer::singleShot(0, this, [this] {
            FCorrectionDue = false;
            if (!FSettled)
                Correct();
        });
    }

    // Brings the window to the rule's place and size for the frame now known. The corner is
    // asked for again only when the rule moves it (a box centred by a frame other than the one
    // guessed); where the window manager put it is not read back, since windows are seen at
    // passing places while they are framed (KWin has the frame at 0,0 when it publishes the
    // extents). Once the window is on the screen with its frame known, the frame is final: later
    // changes, the user's or the window manager's, are not the placement's business.
    void Correct()
    {
        // All asked at once: one round trip.
        xcb_connection_t *c = FConnection;
        const auto states = xcb_get_property(c, 0, FId, AtomOf(c, WmState), XCB_ATOM_ATOM, 0, 64);
        const auto extents = xcb_get_property(c, 0, FId, AtomOf(c, FrameExtents), XCB_ATOM_CARDINAL, 0, 4);
        // The size is compared with the window's own: some window managers (fluxbox) drop
        // requests made while the window is iconic, and the next check asks again.
        const auto geometry = xcb_get_geometry(c, FId);
        const auto normalHints = xcb_get_property(c, 0, FId, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18);
        const Reply statesReply = PropertyReply(c, states);
        const std::optional<QMargins> frame = ExtentsIn(PropertyReply(c, extents));
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
            xcb_get_geometry_reply(c, geometry, nullptr), std::free);
        const Reply normalHintsReply = PropertyReply(c, normalHints);

        if (Filling(statesReply)) {
            // Shown maximised: the frame now known is the maximised one, and the window
            // manager restores the place and size the window had when it was mapped.
            FSettled = FShown;
            return;
        }
        if (!frame)
            return;
        const QRect outer = FRule(*frame);
        const QSize client = outer.size().shrunkBy(*frame);
        const bool move = outer.topLeft() != FAskedCorner;
        const bool resize = size && client != QSize(size->width, size->height);
        FSettled = FShown;
        if (!move && !resize)
            return;
        if (resize)
            DropSizeIncrement(normalHintsReply);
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
        xcb_configure_window(c, FId, mask, values);
        xcb_flush(c);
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
    SetNameProperties(window, WmIconName, XCB_ATOM_WM_ICON_NAME, name);
}

void SetWindowName(QWidget *window, const QString &name)
{
    SetNameProperties(window, WmName, XCB_ATOM_WM_NAME, name);
}

void DropWindowIcon(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_delete_property(c, id, AtomOf(c, WmIcon));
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
    // The toolkit adds its own states to these when it maps the window.
    const xcb_atom_t states[] = {AtomOf(c, SkipTaskbarState), AtomOf(c, SkipPagerState)};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, AtomOf(c, WmState), XCB_ATOM_ATOM, 32, 2, states);
}
