// The trace of the window system's decisions (the platform taken, frames read, corrections asked,
// the box's work area, the focus), so that a wrong frame can be followed without screenshots.
// Off by default; QT_LOGGING_RULES="kelvorn.windowsystem.debug=true" turns it on.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(WindowSystemLog)
