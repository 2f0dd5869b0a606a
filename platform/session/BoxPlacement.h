// Where a box goes: its outer frame centred on the work area of a screen.
#pragma once

#include <QRect>

class QScreen;
class QWidget;

// The stored places and sizes are in the toolkit's pixels, which its scale settings make larger
// than the screen's; a frame is measured in the screen's. A screen's corner is the same in both.
QRect DevicePixels(const QRect &rect, const QWidget *window);

// The work area of a screen, in device pixels: the screen less its panels. Asked once for a box,
// as it can take the window system several round trips.
QRect BoxWorkArea(const QScreen *screen, const QWidget *box);

// The widest a box may be, its frame aside, in the toolkit's pixels: the work area less the
// frame's sides. The box's frame is not known before the box is laid out; a manager decorates a
// box as it decorates its owner, whose frame is taken when it has one.
int BoxWidthLimit(const QWidget *box, const QRect &workArea, const QWidget *owner);

// The screen a window is on, as its place says: the toolkit's own record can still name the
// screen it moved the window to when its monitor went away, after the monitor has come back.
const QScreen *ScreenOf(const QWidget *window);

// Places a box so that its outer frame is centred on a work area.
void PlaceCentred(QWidget *box, const QRect &workArea);
