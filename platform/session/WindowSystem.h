// What the widget units ask of the window system, behind one interface with an implementation per
// platform: X11 (x11/), native Wayland (wayland/), and the offscreen platform (offscreen/), which
// records what it is asked. Chosen once, by the platform the toolkit started on.
#pragma once

#include "ShowCommand.h"

#include <QMargins>
#include <QRect>
#include <QString>

#include <functional>

class QDialog;
class QKeyEvent;
class QWidget;

// Where a window's outer frame goes, frame included, in device pixels, given the extents of
// the frame the window system puts around it.
using FrameRule = std::function<QRect(const QMargins &frame)>;

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // Makes the native window of a window not yet shown and asks what frame the window system
    // will put around it, so that the answer can come while the window is laid out.
    virtual void PrepareWindow(QWidget *window) = 0;

    // Places window's outer frame by rule before it is first shown, without waiting for the
    // window system: with the frame known by then, else its owner's, else as if it had none,
    // corrected when the frame becomes known, until the window system has taken it over.
    virtual void PlaceFrame(QWidget *window, FrameRule rule) = 0;

    // Shows a form's window at outer (device pixels, frame included) by command. iconName is what
    // task bars and icon boxes show for it.
    virtual void ShowForm(QWidget *window, const QRect &outer, TShowCommand command, const QString &iconName) = 0;

    // Readies a box, laid out, not yet shown: no icon and no task-bar entry (it is the
    // application's, not a window of its own), its caption exactly as given, an empty one too,
    // and a title bar of its own where nobody would draw one that fits it.
    virtual void PrepareBox(QDialog *box, const QString &caption) = 0;

    // The work area of a monitor, in device pixels: the monitor less the panels on it. available
    // is the toolkit's answer.
    virtual QRect WorkArea(const QRect &monitor, const QRect &available) const = 0;

    // Called before a window is hidden or destroyed.
    virtual void BeforeHide(QWidget *window) = 0;

    // Whether a form being destroyed leaves its window to the end of the process.
    virtual bool WindowOutlivesForm() const = 0;

    // Ends the program: destroys its forms, and, where the window system's connection cannot be
    // taken down soundly, ends the process with exitCode at once. Returns otherwise.
    virtual void EndProgram(int exitCode, const std::function<void()> &destroyForms) = 0;

    // A press that repeats a held key, which the toolkit did not mark as such.
    virtual bool IsUnmarkedRepeat(const QKeyEvent *event) const = 0;

    // Whether the key of a release is still held down, as the display server knows it.
    virtual bool IsStillDown(const QKeyEvent *release) const = 0;

    // Whether the connection to the display has been lost: what the toolkit says afterwards of
    // the windows it still handles is no news.
    virtual bool DisplayLost() const = 0;
};

// Gives window, inside its frame, the rectangle client in device pixels, for a window system
// that frames nothing or whose frame is known beforehand.
void SetClientGeometry(QWidget *window, const QRect &client);

// The window system of the platform the toolkit runs on; made on first use, once the
// application object exists, and kept for the process's life.
WindowSystem &TheWindowSystem();
