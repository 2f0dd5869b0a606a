// The clock behind Now(), which tests replace with one they drive.
#pragma once

#include "SysUtils.h"

#include <functional>

// An empty function restores the system's clock.
void SetLocalClock(std::function<TLocalTime()> clock);
