// Where an X11 window manager leaves the keyboard on a window a modal box blocks after the
// toolkit asked it to activate the box.
#pragma once

#include <xcb/xcb.h>

class QDialog;

namespace x11 {

// Watches, while box lives, for a window it blocks taking the keyboard; the toolkit then asks
// the manager to activate the box. Under wlroots' window manager for X clients (sway's) the
// request only marks the box urgent, and the box is shown anew (see BoxInFront). Other managers
// keep a box over its owner themselves, and those that give the keyboard to the window under the
// pointer (twm, fvwm, dwm) would have it shown anew at every crossing: they are left alone.
void WatchKeyboardRefusal(QDialog *box, xcb_connection_t *c);

} // namespace x11
