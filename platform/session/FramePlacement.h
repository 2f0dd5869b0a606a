// A window placed by its outer frame, the frame the window manager puts around it included, and
// the work area of a monitor it is placed on.
#pragma once

#include <QMargins>
#include <QRect>

#include <functional>

class QWidget;

// Where a window's outer frame goes, frame included, in device pixels, given the extents of
// the frame the window manager puts around it.
using FrameRule = std::function<QRect(const QMargins &frame)>;

// Asks the window manager what frame it will put around window, so that the answer can come
// while the program does other work. Makes the native window.
void AskForFrame(QWidget *window);

// Places window's outer frame by rule before it is first shown, without waiting for the window
// manager: the frame's corner goes by gravity, and the window is sized from the frame known by
// then, else from its owner's, else as if it had none. When the frame becomes known or
// changes, the window is corrected as soon as the events at hand, its first drawing among them,
// have been handled, until the window manager has taken it over.
void PlaceFrame(QWidget *window, FrameRule rule);

// The work area of a monitor, in device pixels: the monitor less the panels that sit on it,
// where the window manager keeps a work area at all; its whole rectangle on a monitor without
// panels. available is the toolkit's answer, which is right for a single monitor: with several it
// is each one's whole rectangle, since the window manager's work area is one rectangle for all.
QRect MonitorWorkArea(const QRect &monitor, const QRect &available);

// Sends the requests queued so far, a window's map among them, to the X server now rather than
// when the event loop next waits.
void FlushRequests();
