// The trace of the window system's decisions (the platform taken, frames read, corrections asked,
// the box's work area, the focus), so that a wrong frame can be followed without screenshots.
// Off by default; QT_LOGGING_RULES="kelvorn.windowsystem.debug=true" turns it on.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(WindowSystemLog)

// A line of the trace, streamed into: WINDOW_SYSTEM_TRACE << "window" << id << ...; nothing is
// formatted while the trace is off. The toolkit's qCDebug(category) << ... is the same, but
// passes its variadic part no argument, which clang counts as an extension before C++20.
#define WINDOW_SYSTEM_TRACE                                                                                            \
    for (bool on = WindowSystemLog().isDebugEnabled(); on; on = false)                                                 \
    QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, WindowSystemLog().categoryName()).debug()
