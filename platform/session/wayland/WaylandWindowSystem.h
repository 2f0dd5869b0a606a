// The window system when the program runs natively on Wayland, where the compositor places every
// window and draws the frames where it offers to, the toolkit where it does not.
#pragma once

#include "WindowSystem.h"

#include <memory>

namespace wayland {

std::unique_ptr<WindowSystem> MakeWindowSystem();

} // namespace wayland
