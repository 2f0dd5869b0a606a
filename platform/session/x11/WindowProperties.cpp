// What a window tells the X11 window manager of itself beyond the toolkit: its initial state,
// its window and icon names, no icon, no task-bar entry.
#include "WindowProperties.h"

#include "XConnection.h"

#include <QWidget>

#include <array>
#include <cstring>

namespace x11 {

namespace {

// A name in its two forms: the extended window manager's in UTF-8, and ICCCM's in Latin-1.
void SetNameProperties(QWidget *window, Atom utf8Property, xcb_atom_t latin1Property, const QString &name)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QByteArray utf8 = name.toUtf8();
    const QByteArray latin1 = name.toLatin1();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, AtomOf(c, utf8Property), AtomOf(c, Atom::Utf8String), 8,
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
    if (PropertyReply reply = ReadProperty(c, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
        reply && xcb_get_property_value_length(reply.get()) == int(sizeof hints))
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), sizeof hints);
    return hints;
}

void WriteWmHints(xcb_connection_t *c, xcb_window_t window, const WmHints &hints)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints.data());
}

} // namespace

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

void SetIconName(QWidget *window, const QString &name)
{
    SetNameProperties(window, Atom::WmIconName, XCB_ATOM_WM_ICON_NAME, name);
}

void SetWindowName(QWidget *window, const QString &name)
{
    SetNameProperties(window, Atom::WmName, XCB_ATOM_WM_NAME, name);
}

void DropWindowIcon(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_delete_property(c, id, AtomOf(c, Atom::WmIcon));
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
    const xcb_atom_t states[] = {AtomOf(c, Atom::SkipTaskbarState), AtomOf(c, Atom::SkipPagerState)};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, AtomOf(c, Atom::WmState), XCB_ATOM_ATOM, 32, 2, states);
}

} // namespace x11
