// What the X11 window system offers beyond the toolkit: checking for a display before the
// toolkit would abort on a missing one, the window manager's frame, the window and icon names.
#pragma once

#include <QMargins>
#include <QString>

#include <optional>

class QWidget;

struct xcb_connection_t;

// Opens the X display the toolkit is about to use, to tell in words why it cannot be opened
// (the toolkit would abort). The connection is held until the probe goes, so that a server with
// no other client does not reset between the probe and the toolkit's own connection.
class DisplayProbe
{
public:
    explicit DisplayProbe(const char *displayName);
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe &) = delete;
    DisplayProbe &operator=(const DisplayProbe &) = delete;

    // Why no display can be opened; nothing when one can, or another platform is chosen.
    const std::optional<QString> &Problem() const { return FProblem; }

private:
    xcb_connection_t *FConnection = nullptr;
    std::optional<QString> FProblem;
};

// The frame the window manager will put around a window, asked for before the window is first
// shown. The question goes when the request is made, so the answer can come meanwhile.
class FrameExtentsRequest
{
public:
    explicit FrameExtentsRequest(QWidget *window);

    // The answer, waited for up to 100 ms; empty without a window manager that answers.
    QMargins Extents() const;

private:
    xcb_connection_t *FConnection = nullptr;
    quint32 FWindow = 0;
    quint32 FExtentsAtom = 0;
};

// Asks that window be mapped iconic when next shown. The toolkit's own way loses the request
// once the window's geometry has been set.
void SetInitiallyIconic(QWidget *window);

// Sends the requests queued so far, a window's map among them, to the X server now rather than
// when the event loop next waits.
void FlushRequests();

// The name task bars and icon boxes show for the window.
void SetIconName(QWidget *window, const QString &name);

// The name the window's frame shows, exactly: the toolkit puts the program's name in place of an
// empty title.
void SetWindowName(QWidget *window, const QString &name);

// Takes the icon off a window not yet shown, so that neither its frame nor a task bar shows one
// for it, not even the application's.
void DropWindowIcon(QWidget *window);

// Asks that a window not yet shown have no entry in task bars and pagers.
void SkipTaskbar(QWidget *window);
