// The work area of a monitor on X11: the monitor less the panels that sit on it.
#pragma once

#include <QRect>

namespace x11 {

// The work area of a monitor, in device pixels, where the window manager keeps a work area at
// all; its whole rectangle on a monitor without panels. available is the toolkit's answer, which
// is right for a single monitor: with several it is each one's whole rectangle, since the window
// manager's work area is one rectangle for all.
QRect MonitorWorkArea(const QRect &monitor, const QRect &available);

} // namespace x11
