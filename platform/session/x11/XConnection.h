// The toolkit's connection to the X server as the layer's X11 units speak on it: the atoms they
// use and the replies they read.
#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace x11 {

// A reply of the X server's, freed with the C library's free.
template <class T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Owned<T> Own(T *reply)
{
    return Owned<T>(reply, std::free);
}

using PropertyReply = Owned<xcb_get_property_reply_t>;

// The toolkit's connection to the X server; none on another platform.
xcb_connection_t *QtConnection();

// The atoms the X11 units use, interned together in one round trip on first need. The toolkit
// keeps one connection for the application's life; another is interned for anew.
enum class Atom : size_t {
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
    Supported,
    IcccmState,
    WorkArea,
    ClientList,
    Strut,
    StrutPartial,
    SupportingWmCheck,
    Count
};

xcb_atom_t AtomOf(xcb_connection_t *c, Atom atom);

inline PropertyReply ReplyTo(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    return Own(xcb_get_property_reply(c, cookie, nullptr));
}

inline PropertyReply ReadProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                  uint32_t length)
{
    return ReplyTo(c, xcb_get_property(c, 0, window, property, type, 0, length));
}

inline xcb_window_t RootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The values of a property of 32-bit items; empty when it is not set.
template <class T = uint32_t>
std::vector<T> ItemsOf(const PropertyReply &reply)
{
    if (!reply || reply->format != 32)
        return {};
    const auto *v = static_cast<const T *>(xcb_get_property_value(reply.get()));
    return std::vector<T>(v, v + xcb_get_property_value_length(reply.get()) / 4);
}

inline bool Lists(const std::vector<xcb_atom_t> &atoms, xcb_atom_t atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// What the window manager says it supports (_NET_SUPPORTED); nothing when it says nothing.
inline xcb_get_property_cookie_t AskSupported(xcb_connection_t *c)
{
    return xcb_get_property(c, 0, RootOf(c), AtomOf(c, Atom::Supported), XCB_ATOM_ATOM, 0, 4096);
}

// The window manager's name, as it gives it on the window it names for the purpose; empty where
// it gives none.
QByteArray WindowManagerName(xcb_connection_t *c);

} // namespace x11
