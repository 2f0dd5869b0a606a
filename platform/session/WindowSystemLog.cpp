// The trace of the window system's decisions.
#include "WindowSystemLog.h"

// Info and above only by default: the trace's debug lines are for whoever asks for them.
Q_LOGGING_CATEGORY(WindowSystemLog, "kelvorn.windowsystem", QtInfoMsg)
