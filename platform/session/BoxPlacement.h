// Where a box goes: its outer frame centred on the work area of a screen.
#pragma once

#include <QRect>

class QScreen;
class QWidget;

// The stored places and sizes are in the toolkit's pixels, which its scale settings make larger
// than the screen's; a frame is measured in the screen's. A screen's corner is the same in both.
QRect DevicePixels(const QRect &rect, const QWidget *window);

// The widest a box may be, its frame aside, in the toolkit's pixels: the work area of the screen
// less the frame's sides. The box's frame is not known before the box is laid out; a manager
// decorates a box as it decorates its owner, whose frame is taken when it has one.
int BoxWidthLimit(const QWidget *box, const QScreen *screen, const QWidget *owner);

// The screen a window is on, as its place says: the toolkit's own record can still name the
// screen it moved the window to when its monitor went away, after the monitor has come back.
const QScreen *ScreenOf(const QWidget *window);

// Places a box so that its outer frame is centred on the screen's work area (the screen less
// its panels).
void PlaceCentred(QWidget *box, const QScreen *screen);
