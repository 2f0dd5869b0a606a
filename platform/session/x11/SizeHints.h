// A window's size hints (WM_NORMAL_HINTS) as the layer needs them beside the toolkit's.
#pragma once

#include "XConnection.h"

namespace x11 {

// The toolkit asks for sizes in steps of its scale factor, so that its own pixels stay whole; a
// frame of an odd size would then keep the outer size a pixel off. Takes the step and its base
// out of the hints read (normalHints), where the toolkit set them.
void DropSizeIncrement(xcb_connection_t *c, xcb_window_t window, const PropertyReply &normalHints);

} // namespace x11
