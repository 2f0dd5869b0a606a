// What a window can still ask for when the program runs natively on Wayland, where the
// compositor places every window and draws the frames where it offers to, the toolkit where it
// does not. Each call does nothing on another platform.
#pragma once

#include <QSize>
#include <QString>
#include <QVersionNumber>

#include <functional>

class QDialog;
class QWidget;

// Whether the windows' frames may be the toolkit's to draw: on Wayland.
bool ToolkitDrawsFrames();

// Whether the compositor draws the windows' frames itself (KWin, sway, which offer to through
// xdg-decoration, and the toolkit takes the offer), as a window of the program shown so far other
// than except tells; false where none has been shown, and off Wayland.
bool CompositorDrawsFrames(const QWidget *except = nullptr);

// Sizes a window just shown so that it measures outer (in device pixels) with the frame the
// toolkit draws around it. A compositor that draws the frame itself tells the client nothing of
// it: there the client is outer's size, and the compositor's frame lies around it.
void FitToolkitFrame(QWidget *window, QSize outer);

// Asks the compositor to minimise window once it has first been shown: the protocol has no way
// to map a window minimised.
void MinimizeAfterFirstShowing(QWidget *window);

// Gives a fixed-size box a title bar of its own, above what it holds, where the toolkit would
// draw its frame: the caption, whole, and a close box, and nothing to minimise or maximise it
// with, which the toolkit's own decoration always draws. The box is made frameless and taller; it
// must already be wide enough for the caption beside a close box. Where the compositor draws the
// frames, the box keeps the compositor's.
void AddBoxTitleBar(QDialog *box, const QString &caption);

// Ends the program: destroys its forms, and where the toolkit's Wayland plugin cannot take its
// connection down soundly (WaylandPluginFaults), ends the process with exitCode at once. The
// compositor sees the windows go with the connection either way. Returns otherwise, and on
// other platforms.
void EndProgram(int exitCode, const std::function<void()> &destroyForms);

// Whether a form being destroyed leaves its window to the end of the process: during
// EndProgram, where the plugin cannot destroy a window safely.
bool WindowOutlivesForm();

// Waits a moment at most, until the compositor has answered the last frame the window drew and
// the plugin's event thread has let go of the window; a window is hidden only then. Does
// nothing where the plugin is sound.
void WaitForLastFrame(QWidget *window);

// What the toolkit's Wayland plugin of a given version gets wrong when a window or the whole
// connection is taken down, which the calls above work around.
struct WaylandPluginFaults
{
    // Its event thread frees a window's frame callback and then signals the window's frame lock,
    // with no lock against the interface thread hiding or destroying the window meanwhile: the
    // callback freed twice aborts the process; a window destroyed before the thread let go of it
    // prints "QMutex: destroying locked mutex". Fixed in 6.4.3.
    bool FrameRace = false;
    // Its display disconnects before it destroys its frame-event queue, which then touches the
    // freed display. Fixed in 6.5.1.
    bool TeardownAfterDisconnect = false;
};
WaylandPluginFaults FaultsOfWaylandPlugin(const QVersionNumber &version);

// The version a shared library's file name carries after ".so." ("libQt6WaylandClient.so.6.4.2"
// gives 6.4.2); null where the name carries less than a patch level.
QVersionNumber VersionInLibraryName(const QString &path);
