// A window placed by its outer frame on X11, the frame the window manager puts around it
// included: the requests and events of the placement, which FrameCorrection decides on.
#pragma once

#include "WindowSystem.h"

class QWidget;

namespace x11 {

// Asks the window manager what frame it will put around window, so that the answer can come
// while the program does other work. Makes the native window.
void AskForFrame(QWidget *window);

// Places window's outer frame by rule before it is first shown, without waiting for the window
// manager: the frame's corner goes by gravity, and the window is sized from the frame known by
// then, else from its owner's, else as if it had none. When the frame becomes known or changes,
// the window is corrected as soon as the events at hand, its first drawing among them, have been
// handled, until the window manager has taken it over.
void PlaceFrame(QWidget *window, FrameRule rule);

} // namespace x11
