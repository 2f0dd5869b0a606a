// The keyboard for a new window where no window manager runs to give it.
#pragma once

#include "XConnection.h"

class QWidget;

namespace x11 {

// With no window manager nobody gives a new window the keyboard: it stays with the pointer's
// window, and keys typed at the window go nowhere until it is clicked. A window manager redirects
// the root's children, and most mark the window's state (icccmState, its WM_STATE) before they map
// it. Called once the window is on the screen; a window shown without activation is left without.
void TakeFocusWithoutManager(xcb_connection_t *c, const QWidget *window, const PropertyReply &icccmState);

} // namespace x11
