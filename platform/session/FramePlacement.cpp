// A window placed by its outer frame, the frame the window manager puts around it included, and
// the work area of a monitor it is placed on.
#include "FramePlacement.h"

#include "WindowSystemLog.h"
#include "XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The X border a window manager that does not wrap its clients gives one of its own: the window's
// place is its border's outer corner, and a place read inside the border is not an offset.
std::optional<QMargins> OwnBorder(xcb_connection_t *c, xcb_window_t window)
{
    const auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry || geometry->border_width == 0)
        return std::nullopt;
    const int border = geometry->border_width;
    return QMargins(border, border, border, border);
}

// The window manager's name, as it gives it on the window it names for the purpose; empty where
// it gives none.
QByteArray WindowManagerName(xcb_connection_t *c)
{
    const std::vector<xcb_window_t> check =
        Items<xcb_window_t>(Property(c, Root(c), AtomOf(c, SupportingWmCheck), XCB_ATOM_WINDOW, 1));
    if (check.empty())
        return {};
    const Reply name = Property(c, check.front(), AtomOf(c, WmName), AtomOf(c, Utf8String), 64);
    if (!name)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

// weston's window manager for X clients draws each frame inside a window that also holds a
// margin for the frame's shadow, transparent, on every side. Read as frame, the margin shrank
// Form1 to 182x62 inside a frame of 194x95 on the screen: from the wrapping window under weston
// 10, which publishes no extents, and from the extents weston 14 publishes, which hold the
// margin as well (38, 38, 59, 38 around a frame of 6, 6, 27, 6).
int ShadowMargin(xcb_connection_t *c)
{
    constexpr int WestonShadow = 32;
    return WindowManagerName(c) == "Weston WM" ? WestonShadow : 0;
}

// The frame on the screen, read as the window that holds it: less the shadow's margin where
// that window holds one. weston frames a window it shows full screen without the margin, and
// a window without a frame is left alone without asking the manager's name.
QMargins LessShadow(xcb_connection_t *c, const QMargins &read)
{
    if (read.isNull())
        return read;
    const int margin = ShadowMargin(c);
    const QMargins shadow(margin, margin, margin, margin);
    const bool holdsShadow = read.left() >= shadow.left() && read.top() >= shadow.top()
                             && read.right() >= shadow.right() && read.bottom() >= shadow.bottom();
    return holdsShadow ? read - shadow : read;
}

// The frame a window manager that publishes no extents has put around window, read from the
// window it wraps around it, as the toolkit reads its own frame margins: the client's place in
// its outermost ancestor below the root, that ancestor's X border included. A window that is not
// wrapped is its own frame, its X border included: one the window manager gave it (dwm, bspwm)
// is all the frame there is. None while it has neither.
std::optional<QMargins> WrappingFrame(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t root = Root(c);
    xcb_window_t outermost = window;
    for (int depth = 0; depth < 16; ++depth) {
        const auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, outermost), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        outermost = tree->parent;
    }
    if (outermost == window)
        return OwnBorder(c, window);
    const auto frameCookie = xcb_get_geometry(c, outermost);
    const auto clientCookie = xcb_get_geometry(c, window);
    const auto placeCookie = xcb_translate_coordinates(c, window, outermost, 0, 0);
    const auto frame = Own(xcb_get_geometry_reply(c, frameCookie, nullptr));
    const auto client = Own(xcb_get_geometry_reply(c, clientCookie, nullptr));
    const auto place = Own(xcb_translate_coordinates_reply(c, placeCookie, nullptr));
    if (!frame || !client || !place)
        return std::nullopt;
    // Coordinates within the ancestor start inside its border.
    const int border = frame->border_width;
    const int left = place->dst_x + border, top = place->dst_y + border;
    return LessShadow(c, QMargins(left, top, frame->width + 2 * border - left - client->width,
                                  frame->height + 2 * border - top - client->height));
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
        FShown = FSettled = FFilledFirst = FSettledWithoutFrame = false;
        FMovesAsked = 0;
        FLastAsked = QRect();
        std::optional<QMargins> frame = Extents(FId);
        if (!frame && FWindow->parentWidget() != nullptr)
            frame = FrameOf(static_cast<xcb_window_t>(FWindow->parentWidget()->window()->winId()));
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
        WINDOW_SYSTEM_TRACE << "window" << FId << "placed at" << outer << "for the frame"
                            << (frame ? "known" : "guessed") << guess;
    }

    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if (FRule && FSettled && FramedAfterSettling(event)) {
            FSettled = FSettledWithoutFrame = false;
            CorrectSoon();
            return false;
        }
        if (!FRule || FSettled)
            return false;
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
        case XCB_CONFIGURE_NOTIFY:
            // The window manager's answer to a correction, or a change of its own that it does
            // not announce otherwise (fvwm restoring a window it maximised).
            if (FShown && reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == FId)
                CorrectSoon();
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
    QRect FLastAsked;    // the last correction asked for: the corner and the client's size
    QSize FSizeWhenAsked;
    std::vector<xcb_atom_t> FStatesWhenAsked;
    int FMovesAsked = 0;
    bool FShown = false;
    bool FSettled = false;
    bool FCorrectionDue = false;
    bool FFocusChecked = false;
    // Shown maximised or full screen before it was ever shown at the rule's place and size.
    bool FFilledFirst = false;
    // Settled while the window manager said the window had no frame at all.
    bool FSettledWithoutFrame = false;

    // A window manager can say a window has no frame until it first draws one: Enlightenment
    // publishes empty extents for a window it maps without the focus (one started with -iconic,
    // which it maps normal) and its real ones once the window is activated; settled on the empty
    // ones, Form1 stayed too tall by its title bar (258x187). Only the extents reopen the
    // placement, so that a size the user gives the window later stays.
    bool FramedAfterSettling(const xcb_generic_event_t *event) const
    {
        if (!FSettledWithoutFrame || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window != FId || e->atom != AtomOf(FConnection, FrameExtents))
            return false;
        const std::optional<QMargins> frame = Extents(FId);
        return frame && !frame->isNull();
    }

    std::optional<QMargins> Extents(xcb_window_t window) const
    {
        return ExtentsIn(Property(FConnection, window, AtomOf(FConnection, FrameExtents), XCB_ATOM_CARDINAL, 4));
    }

    // Another window's frame, as the window manager says it or, where it says nothing of
    // frames, as it has wrapped the window.
    std::optional<QMargins> FrameOf(xcb_window_t window) const
    {
        if (std::optional<QMargins> frame = Extents(window))
            return frame;
        if (Lists(Items<xcb_atom_t>(PropertyReply(FConnection, AskSupported(FConnection))),
                  AtomOf(FConnection, FrameExtents)))
            return std::nullopt;
        return WrappingFrame(FConnection, window).value_or(QMargins());
    }

    std::optional<QMargins> ExtentsIn(const Reply &reply) const
    {
        if (!reply || xcb_get_property_value_length(reply.get()) != 16)
            return std::nullopt;
        const auto *v = static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
        // left, right, top, bottom
        return LessShadow(FConnection, QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])));
    }

    // Maximised or full screen: the window manager's place and size, not the rule's. The states
    // count only where the window manager supports them: the toolkit writes them itself before
    // mapping, and one that knows nothing of them (twm) leaves them there on a normal window.
    bool Filling(const std::vector<xcb_atom_t> &states, const std::vector<xcb_atom_t> &supported) const
    {
        const xcb_atom_t full[] = {AtomOf(FConnection, MaximizedVert), AtomOf(FConnection, MaximizedHorz),
                                   AtomOf(FConnection, FullScreen)};
        return std::any_of(std::begin(full), std::end(full),
                           [&](xcb_atom_t a) { return Lists(states, a) && Lists(supported, a); });
    }

    // With no window manager nobody gives a new window the keyboard: it stays with the pointer's
    // window, and keys typed at the window go nowhere until it is clicked. A window manager, any
    // that follows ICCCM, marks the window's state before it maps it.
    void TakeFocusWithoutManager(const Reply &icccmState)
    {
        FFocusChecked = true;
        if ((icccmState && icccmState->type != XCB_ATOM_NONE) || FWindow->testAttribute(Qt::WA_ShowWithoutActivating))
            return;
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_PARENT, FId, XCB_CURRENT_TIME);
        xcb_flush(FConnection);
        WINDOW_SYSTEM_TRACE << "window" << FId << "takes the focus: no window manager";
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
        WINDOW_SYSTEM_TRACE << "window" << FId << "drops the toolkit's size increment";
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
    // extents). Once the window is on the screen at the rule's size for its frame, the frame is
    // final: later changes, the user's or the window manager's, are not the placement's business.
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
        const auto supported = AskSupported(c);
        const auto icccmState = xcb_get_property(c, 0, FId, AtomOf(c, IcccmState), XCB_ATOM_ANY, 0, 2);
        const auto place = xcb_translate_coordinates(c, FId, Root(c), 0, 0);
        const std::vector<xcb_atom_t> statesNow = Items<xcb_atom_t>(PropertyReply(c, states));
        std::optional<QMargins> frame = ExtentsIn(PropertyReply(c, extents));
        const auto size = Own(xcb_get_geometry_reply(c, geometry, nullptr));
        const Reply normalHintsReply = PropertyReply(c, normalHints);
        const std::vector<xcb_atom_t> supports = Items<xcb_atom_t>(PropertyReply(c, supported));
        const Reply icccmStateReply = PropertyReply(c, icccmState);
        const auto placeReply = Own(xcb_translate_coordinates_reply(c, place, nullptr));

        if (FShown && !FFocusChecked)
            TakeFocusWithoutManager(icccmStateReply);
        if (Filling(statesNow, supports)) {
            // Shown maximised: the frame now known is the maximised one, and restoring gives
            // the place and size the window had when it was mapped, sized for a frame not yet
            // known then. The rule is applied once it is restored.
            if (FShown)
                FFilledFirst = true;
            WINDOW_SYSTEM_TRACE << "window" << FId << "maximised or full screen: corrected once restored";
            // Restored, the window is back at its old size, and a request turned down before is
            // asked for again.
            FLastAsked = QRect();
            return;
        }
        const bool wrapped = !frame && !Lists(supports, AtomOf(c, FrameExtents));
        // Such a frame is there to read once the window is on the screen.
        if (wrapped && !FShown)
            return;
        if (wrapped)
            frame = WrappingFrame(c, FId).value_or(QMargins());
        if (!frame)
            return;
        const QRect outer = FRule(*frame);
        const QSize client = outer.size().shrunkBy(*frame);
        // Restored, the window is where the window manager put it back, which is read: not
        // every window manager puts the corner back where it was asked for (xfwm4). So is a
        // window under a manager that says nothing of frames: such a one can take a place asked
        // for later as the client's, not the frame's (twm), whatever the gravity.
        const bool readBack = (FFilledFirst || wrapped) && placeReply;
        const QPoint corner = readBack
                                  ? QPoint(placeReply->dst_x, placeReply->dst_y) - QPoint(frame->left(), frame->top())
                                  : FAskedCorner;
        const bool move = outer.topLeft() != corner && FMovesAsked < 4;
        const QSize seen = size ? QSize(size->width, size->height) : QSize();
        const bool resize = size && client != seen;
        if (!move && !resize) {
            // Restoring, a window manager can drop the maximised states before it puts its frame
            // and the old size back (openbox), and a size fitted to the maximised frame read in
            // between can still be waiting in its queue once the restore itself has brought the
            // window to the rule's size: landing then, it stayed (260x165 for 258x159). Requests
            // are handled in order, so the rule's size asked for now is the last one handled.
            // Another window manager leaves the window at its maximised size and frame when it
            // restores it (icewm), so the correction cannot wait for them to change instead.
            // The place goes with it: openbox handled such a move with the maximised frame, a
            // pixel up and left. Not where a manager takes a place as the client's (twm).
            if (FShown && FLastAsked.isValid() && FLastAsked.size() != client) {
                const uint32_t values[] = {uint32_t(outer.left()), uint32_t(outer.top()), uint32_t(client.width()),
                                           uint32_t(client.height())};
                if (wrapped)
                    xcb_configure_window(c, FId, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values + 2);
                else
                    xcb_configure_window(c, FId,
                                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                             | XCB_CONFIG_WINDOW_HEIGHT,
                                         values);
                xcb_flush(c);
            }
            FSettled = FShown;
            FSettledWithoutFrame = FSettled && !wrapped && frame->isNull();
            WINDOW_SYSTEM_TRACE << "window" << FId << (FSettled ? "settled at" : "at") << outer << "with the frame"
                                << *frame << (wrapped ? "read from its wrapping" : "the manager says");
            return;
        }
        // A window manager that takes a place as the client's is off by the same amount each
        // time: the last move shows by how much. One that says its frame puts the frame's corner
        // where asked, and a corner read while it restores a window can still be the maximised
        // one: taken as an offset, it sent the window a pixel off, then back, until the moves ran out.
        const QPoint askedCorner =
            wrapped && FMovesAsked > 0 ? outer.topLeft() - (corner - FAskedCorner) : outer.topLeft();
        // A request the window manager has already turned down, with the window and its states
        // unchanged since, waits for the next change: a window manager can hold a window
        // maximised without saying so (fvwm), and answers each request with the size it keeps;
        // another drops requests made while the window is iconic (fluxbox).
        const QRect asked(askedCorner, client);
        if (asked == FLastAsked && seen == FSizeWhenAsked && statesNow == FStatesWhenAsked)
            return;
        FLastAsked = asked;
        FSizeWhenAsked = seen;
        FStatesWhenAsked = statesNow;
        if (resize)
            DropSizeIncrement(normalHintsReply);
        uint32_t values[4];
        int n = 0;
        if (move) {
            values[n++] = uint32_t(askedCorner.x());
            values[n++] = uint32_t(askedCorner.y());
            ++FMovesAsked;
        }
        if (resize) {
            values[n++] = uint32_t(client.width());
            values[n++] = uint32_t(client.height());
        }
        const uint16_t mask = (move ? XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y : 0)
                              | (resize ? XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT : 0);
        xcb_configure_window(c, FId, mask, values);
        xcb_flush(c);
        WINDOW_SYSTEM_TRACE << "window" << FId << "corrected for the frame" << *frame
                            << (wrapped ? "read from its wrapping:" : "the manager says:")
                            << (move ? "moved to" : "kept at") << askedCorner << (resize ? "resized to" : "sized")
                            << client << "seen" << seen;
        if (move)
            FAskedCorner = askedCorner;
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

// The monitor less the struts of the panels that reach into it.
QRect MonitorLessStruts(xcb_connection_t *c, const QRect &monitor)
{
    const xcb_window_t root = Root(c);
    const auto clientsCookie = xcb_get_property(c, 0, root, AtomOf(c, ClientList), XCB_ATOM_WINDOW, 0, 4096);
    const auto treeCookie = xcb_query_tree(c, root);
    // Struts are measured from the root's edges as they are now, not as they were when the
    // connection was made.
    const auto rootCookie = xcb_get_geometry(c, root);
    std::vector<xcb_window_t> windows = Items<xcb_window_t>(PropertyReply(c, clientsCookie));
    const auto tree = Own(xcb_query_tree_reply(c, treeCookie, nullptr));
    const auto rootSize = Own(xcb_get_geometry_reply(c, rootCookie, nullptr));
    if (!rootSize)
        return monitor;
    // Panels are clients, but not every window manager lists them (or its own) as such; the
    // root's children are the other windows that can be on the screen, and their children the
    // panels a window manager wraps in a frame of its own (i3's dock area).
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        windows.insert(windows.end(), children, children + count);
        std::vector<xcb_query_tree_cookie_t> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(xcb_query_tree(c, children[i]));
        for (const xcb_query_tree_cookie_t &cookie : frames)
            if (const auto frame = Own(xcb_query_tree_reply(c, cookie, nullptr))) {
                const xcb_window_t *inside = xcb_query_tree_children(frame.get());
                windows.insert(windows.end(), inside, inside + xcb_query_tree_children_length(frame.get()));
            }
    }
    std::vector<std::array<xcb_get_property_cookie_t, 2>> struts;
    std::vector<xcb_get_window_attributes_cookie_t> mapped;
    for (xcb_window_t w : windows) {
        struts.push_back({xcb_get_property(c, 0, w, AtomOf(c, StrutPartial), XCB_ATOM_CARDINAL, 0, 12),
                          xcb_get_property(c, 0, w, AtomOf(c, Strut), XCB_ATOM_CARDINAL, 0, 4)});
        mapped.push_back(xcb_get_window_attributes(c, w));
    }
    const int width = rootSize->width, height = rootSize->height;
    QRect area = monitor;
    for (size_t i = 0; i < windows.size(); ++i) {
        std::vector<uint32_t> strut = Items(PropertyReply(c, struts[i][0]));
        const std::vector<uint32_t> whole = Items(PropertyReply(c, struts[i][1]));
        const auto attributes = Own(xcb_get_window_attributes_reply(c, mapped[i], nullptr));
        // A panel that is not on the screen takes no room.
        if (!attributes || attributes->map_state == XCB_MAP_STATE_UNMAPPED)
            continue;
        if (strut.size() != 12) {
            // The older property reserves the whole length of its edges.
            if (whole.size() != 4)
                continue;
            const uint32_t bottom = uint32_t(height - 1), right = uint32_t(width - 1);
            strut = {whole[0], whole[1], whole[2], whole[3], 0, bottom, 0, bottom, 0, right, 0, right};
        }
        const auto span = [](uint32_t from, uint32_t to) { return int(to) - int(from) + 1; };
        // Each edge's strip in root coordinates; a strip takes room only from the monitor it is on.
        const QRect left(0, int(strut[4]), int(strut[0]), span(strut[4], strut[5]));
        const QRect right(width - int(strut[1]), int(strut[6]), int(strut[1]), span(strut[6], strut[7]));
        const QRect top(int(strut[8]), 0, span(strut[8], strut[9]), int(strut[2]));
        const QRect bottom(int(strut[10]), height - int(strut[3]), span(strut[10], strut[11]), int(strut[3]));
        if (left.intersects(monitor))
            area.setLeft(std::max(area.left(), left.right() + 1));
        if (right.intersects(monitor))
            area.setRight(std::min(area.right(), right.left() - 1));
        if (top.intersects(monitor))
            area.setTop(std::max(area.top(), top.bottom() + 1));
        if (bottom.intersects(monitor))
            area.setBottom(std::min(area.bottom(), bottom.top() - 1));
    }
    return area.isValid() ? area : monitor;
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

QRect MonitorWorkArea(const QRect &monitor, const QRect &available)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return available;
    const xcb_window_t root = Root(c);
    const auto workAreaCookie = xcb_get_property(c, 0, root, AtomOf(c, WorkArea), XCB_ATOM_CARDINAL, 0, 4);
    const auto supportedCookie = AskSupported(c);
    const bool keepsWorkArea = !Items(PropertyReply(c, workAreaCookie)).empty();
    const std::vector<xcb_atom_t> supported = Items<xcb_atom_t>(PropertyReply(c, supportedCookie));
    if (keepsWorkArea && QGuiApplication::screens().size() < 2)
        return available;
    // A window manager that keeps no work area but reserves the panels' room all the same (i3,
    // which centres its own dialogs above i3bar) leaves the toolkit the whole monitor; one that
    // knows nothing of struts (twm) lets panels lie over its windows.
    if (!keepsWorkArea && !Lists(supported, AtomOf(c, StrutPartial)) && !Lists(supported, AtomOf(c, Strut)))
        return monitor;
    return MonitorLessStruts(c, monitor);
}

void FlushRequests()
{
    if (xcb_connection_t *c = QtConnection())
        xcb_flush(c);
}
