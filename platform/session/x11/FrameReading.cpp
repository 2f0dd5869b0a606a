// The frame an X11 window manager has put around a window.
#include "FrameReading.h"

#include <QByteArray>

#include <vector>

namespace x11 {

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

} // namespace

std::optional<QMargins> ExtentsIn(xcb_connection_t *c, const PropertyReply &reply)
{
    if (!reply || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *v = static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
    // left, right, top, bottom
    return LessShadow(c, QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])));
}

std::optional<QMargins> PublishedExtents(xcb_connection_t *c, xcb_window_t window)
{
    return ExtentsIn(c, ReadProperty(c, window, AtomOf(c, Atom::FrameExtents), XCB_ATOM_CARDINAL, 4));
}

std::optional<QMargins> WrappingFrame(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t root = RootOf(c);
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

std::optional<QMargins> FrameOf(xcb_connection_t *c, xcb_window_t window)
{
    if (std::optional<QMargins> frame = PublishedExtents(c, window))
        return frame;
    if (Lists(ItemsOf<xcb_atom_t>(ReplyTo(c, AskSupported(c))), AtomOf(c, Atom::FrameExtents)))
        return std::nullopt;
    return WrappingFrame(c, window).value_or(QMargins());
}

} // namespace x11
