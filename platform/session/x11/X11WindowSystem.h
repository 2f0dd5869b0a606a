// The window system on X11: the frames, names and states a window manager reads, and the work
// area it keeps.
#pragma once

#include "WindowSystem.h"

#include <memory>

namespace x11 {

// The window system on the toolkit's X connection; none when the toolkit has none.
std::unique_ptr<WindowSystem> MakeWindowSystem();

} // namespace x11
