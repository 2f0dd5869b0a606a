// What a window can still ask for when the program runs natively on Wayland, where the
// compositor places every window and the toolkit draws the frames. Each call does nothing on
// another platform.
#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Whether the windows' frames may be the toolkit's to draw: on Wayland.
bool ToolkitDrawsFrames();

// Shows window with the frame the toolkit draws, where the compositor would otherwise draw one
// of its own (KWin, sway): a client is never told how large a compositor's frame is, so only its
// own frame gives the window a known outer size. Elsewhere a plain show().
void ShowWithToolkitFrame(QWidget *window);

// Sizes a window just shown so that it measures outer (in device pixels) with the frame the
// toolkit draws around it; a compositor that draws the frame itself tells the client nothing of
// it.
void FitToolkitFrame(QWidget *window, QSize outer);

// Asks the compositor to minimise window once it has first been shown: the protocol has no way
// to map a window minimised.
void MinimizeAfterFirstShowing(QWidget *window);

// Gives a fixed-size box a title bar of its own, above what it holds: the caption, whole, and a
// close box, and nothing to minimise or maximise it with, which the toolkit's own decoration
// always draws. The box is made frameless and taller; it must already be wide enough for the
// caption beside a close box.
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
