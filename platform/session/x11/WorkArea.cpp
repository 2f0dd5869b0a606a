// The work area of a monitor on X11: the monitor less the panels that sit on it.
#include "WorkArea.h"

#include "XConnection.h"

#include <QGuiApplication>

#include <array>
#include <vector>

namespace x11 {

namespace {

// The monitor less the struts of the panels that reach into it.
QRect MonitorLessStruts(xcb_connection_t *c, const QRect &monitor)
{
    const xcb_window_t root = RootOf(c);
    const auto clientsCookie = xcb_get_property(c, 0, root, AtomOf(c, Atom::ClientList), XCB_ATOM_WINDOW, 0, 4096);
    const auto treeCookie = xcb_query_tree(c, root);
    // Struts are measured from the root's edges as they are now, not as they were when the
    // connection was made.
    const auto rootCookie = xcb_get_geometry(c, root);
    std::vector<xcb_window_t> windows = ItemsOf<xcb_window_t>(ReplyTo(c, clientsCookie));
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
        struts.push_back({xcb_get_property(c, 0, w, AtomOf(c, Atom::StrutPartial), XCB_ATOM_CARDINAL, 0, 12),
                          xcb_get_property(c, 0, w, AtomOf(c, Atom::Strut), XCB_ATOM_CARDINAL, 0, 4)});
        mapped.push_back(xcb_get_window_attributes(c, w));
    }
    const int width = rootSize->width, height = rootSize->height;
    QRect area = monitor;
    for (size_t i = 0; i < windows.size(); ++i) {
        std::vector<uint32_t> strut = ItemsOf(ReplyTo(c, struts[i][0]));
        const std::vector<uint32_t> whole = ItemsOf(ReplyTo(c, struts[i][1]));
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

QRect MonitorWorkArea(const QRect &monitor, const QRect &available)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return available;
    const xcb_window_t root = RootOf(c);
    const auto workAreaCookie = xcb_get_property(c, 0, root, AtomOf(c, Atom::WorkArea), XCB_ATOM_CARDINAL, 0, 4);
    const auto supportedCookie = AskSupported(c);
    const bool keepsWorkArea = !ItemsOf(ReplyTo(c, workAreaCookie)).empty();
    const std::vector<xcb_atom_t> supported = ItemsOf<xcb_atom_t>(ReplyTo(c, supportedCookie));
    if (keepsWorkArea && QGuiApplication::screens().size() < 2)
        return available;
    // A window manager that keeps no work area but reserves the panels' room all the same (i3,
    // which centres its own dialogs above i3bar) leaves the toolkit the whole monitor; one that
    // knows nothing of struts (twm) lets panels lie over its windows.
    if (!keepsWorkArea && !Lists(supported, AtomOf(c, Atom::StrutPartial)) && !Lists(supported, AtomOf(c, Atom::Strut)))
        return monitor;
    return MonitorLessStruts(c, monitor);
}

} // namespace x11
