// The frame an X11 window manager has put around a window, as it says it or, where it says
// nothing of frames, as it has wrapped the window.
#pragma once

#include "XConnection.h"

#include <QMargins>

#include <optional>

namespace x11 {

// The extents the manager publishes for window (_NET_FRAME_EXTENTS), less the shadow's margin
// where its frame holds one; none while it has published none.
std::optional<QMargins> PublishedExtents(xcb_connection_t *c, xcb_window_t window);
std::optional<QMargins> ExtentsIn(xcb_connection_t *c, const PropertyReply &reply);

// The frame read from the windows the manager wrapped around window, as the toolkit reads its
// own frame margins: the window's place in its outermost ancestor below the root, that
// ancestor's X border included. A window that is not wrapped is its own frame, its X border
// included: one the manager gave it (dwm, bspwm) is all the frame there is. None while it has
// neither.
std::optional<QMargins> WrappingFrame(xcb_connection_t *c, xcb_window_t window);

// Another window's frame, by whichever way its manager tells.
std::optional<QMargins> FrameOf(xcb_connection_t *c, xcb_window_t window);

} // namespace x11
