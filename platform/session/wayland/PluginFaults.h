// What the toolkit's Wayland plugin of a given version gets wrong when a window or the whole
// connection is taken down, and the workarounds for it: all of the plugin's faults the layer
// answers, in one place. Once the oldest toolkit supported is sound, this unit goes.
#pragma once

#include <QVersionNumber>

class QWidget;

namespace wayland {

struct PluginFaults
{
    // Its event thread frees a window's frame callback and then signals the window's frame lock,
    // with no lock against the interface thread hiding or destroying the window meanwhile: the
    // callback freed twice aborts the process; a window destroyed before the thread let go of it
    // prints "QMutex: destroying locked mutex". Fixed in 6.4.3.
    bool FrameRace = false;
    // Its display disconnects before it destroys its frame-event queue, which then touches the
    // freed display. Fixed in 6.5.1.
    bool TeardownAfterDisconnect = false;

    bool Any() const { return FrameRace || TeardownAfterDisconnect; }
};

// The faults of the plugin of a given version.
PluginFaults FaultsOfPlugin(const QVersionNumber &version);

// The faults of the plugin the process runs on; none off Wayland.
PluginFaults RunningPluginFaults();

// The version a shared library's file name carries after ".so." ("libQt6WaylandClient.so.6.4.2"
// gives 6.4.2); null where the name carries less than a patch level.
QVersionNumber VersionInLibraryName(const QString &path);

// Waits a moment at most, until the compositor has answered the last frame the window drew and
// the plugin's event thread has let go of the window; a window is hidden only then. Does nothing
// where the plugin has no frame race.
void WaitForLastFrame(QWidget *window);

// Ends the process with exitCode at once, where the plugin cannot take its connection down
// soundly: the compositor sees the windows go with the connection. Returns otherwise.
void EndWhereTeardownIsUnsound(int exitCode);

} // namespace wayland
