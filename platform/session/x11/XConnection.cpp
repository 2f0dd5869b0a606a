// The toolkit's connection to the X server as the layer's X11 units speak on it: the atoms they
// use and the replies they read.
#include "XConnection.h"

#include <QGuiApplication>

#include <array>
#include <cstring>

namespace x11 {

// Hands out the xcb connection Qt holds, turns Atom values into the server's numbers for them, and
// reads the window manager's name with those. QtConnection may return null, and the other two
// functions use their connection unchecked, so callers test it first. AtomOf keeps its numbers in
// statics, for one connection at a time.
xcb_connection_t *QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native != nullptr ? native->connection() : nullptr;
}

xcb_atom_t AtomOf(xcb_connection_t *c, Atom atom)
{
    // Indexed by Atom, so the order must match the enum's; an enumerator without a name here would
    // leave a null pointer for strlen.
    static constexpr const char *Names[size_t(Atom::Count)] = {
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
        "_NET_SUPPORTED",
        "WM_STATE",
        "_NET_WORKAREA",
        "_NET_CLIENT_LIST",
        "_NET_WM_STRUT",
        "_NET_WM_STRUT_PARTIAL",
        "_NET_SUPPORTING_WM_CHECK",
    };
    static xcb_connection_t *internedFor = nullptr;
    static std::array<xcb_atom_t, size_t(Atom::Count)> atoms{};
    if (internedFor != c) {
        std::array<xcb_intern_atom_cookie_t, size_t(Atom::Count)> cookies;
        // Every request goes out before the first reply is awaited; asking and waiting in one loop
        // would cost a round trip per atom.
        for (size_t i = 0; i < size_t(Atom::Count); ++i)
            cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(Names[i])), Names[i]);
        for (size_t i = 0; i < size_t(Atom::Count); ++i) {
            const auto reply = Own(xcb_intern_atom_reply(c, cookies[i], nullptr));
            // A failed request is cached as XCB_ATOM_NONE and not asked again on this connection.
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        internedFor = c;
    }
    return atoms[size_t(atom)];
}

QByteArray WindowManagerName(xcb_connection_t *c)
{
    const std::vector<xcb_window_t> check =
        ItemsOf<xcb_window_t>(ReadProperty(c, RootOf(c), AtomOf(c, Atom::SupportingWmCheck), XCB_ATOM_WINDOW, 1));
    if (check.empty())
        return {};
    // The length counts 4-byte units, so 64 reads at most 256 bytes of the name.
    const PropertyReply name = ReadProperty(c, check.front(), AtomOf(c, Atom::WmName), AtomOf(c, Atom::Utf8String), 64);
    if (!name)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

} // namespace x11
