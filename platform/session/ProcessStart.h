// The changes the program makes to its whole process on its way up, each a named step. In order:
//   before any library's initialisation: KeepStandardDescriptors, then InstallTerminationHandlers
//   RunProgram, before the toolkit: the resource limits (Resources.h), SetAsideUnusableScaleFactor,
//     the one toolkit message handler (ToolkitMessages.h), the display choice with standard error
//     held (DisplayChoice.h), the plugin folders (ToolkitFolders.h), the session bus settled
//     (SessionBusProbe.h)
//   TApplication, just before the toolkit starts: PrepareToolkitEnvironment, then the signals
//     deferred (TerminationSignals.h)
#pragma once

#include <QString>

#include <functional>

// The toolkit takes any number for its global scale: at 0, a negative or an endless factor it
// shows no window or crashes, and every size the layer reckons from it is meaningless. Such a
// value is reported and set aside.
void SetAsideUnusableScaleFactor(const std::function<void(const QString &)> &report);

// The toolkit's settings that the layer decides for it.
void PrepareToolkitEnvironment();
