// What a window can still ask for when the program runs natively on Wayland, where the
// compositor places every window and draws the frames where it offers to, the toolkit where it
// does not. Each call does nothing on another platform.
#pragma once

#include <QSize>
#include <QString>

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

// Ends the program: destroys its forms, and on Wayland then ends the process with exitCode at
// once, leaving the forms' windows to that end. The toolkit's Wayland plugin (6.4) can abort when
// a window is destroyed while its event thread handles the window's last frame, and takes its
// connection down in an order that touches freed memory. The compositor sees the windows go with
// the connection either way. Returns on other platforms.
void EndProgram(int exitCode, const std::function<void()> &destroyForms);

// Whether a form being destroyed leaves its window to the end of the process: during EndProgram,
// on Wayland.
bool WindowOutlivesForm();

// Waits a moment at most, until the compositor has answered the last frame the window drew; a
// window is hidden only then. The toolkit's Wayland plugin (6.4) frees the frame's callback both
// when the answer comes, on its event thread, and when the window is hidden, with no lock between
// the two: when they meet, the process aborts.
void WaitForLastFrame(QWidget *window);
