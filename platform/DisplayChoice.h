// Which window system the program runs on, settled before the toolkit starts: the toolkit aborts
// on a display it cannot open, and on its own it prefers Wayland, where a window cannot keep its
// stored place nor a box be centred.
#pragma once

#include <QString>

#include <optional>

struct xcb_connection_t;

// The user's own platform (-platform, else QT_QPA_PLATFORM) as given; else X11 when an X server
// answers on the display (-display, else DISPLAY); else Wayland when a compositor answers on
// WAYLAND_DISPLAY. Each display is tried once, and only when the choice may fall on it; the
// choice is handed to the toolkit through QT_QPA_PLATFORM, and DISPLAY goes when the choice is
// Wayland. An X connection is held until the choice goes, so that a server with no other client
// does not reset before the toolkit connects.
class DisplayChoice
{
public:
    DisplayChoice(const char *platformArgument, const char *displayArgument);
    ~DisplayChoice();
    DisplayChoice(const DisplayChoice &) = delete;
    DisplayChoice &operator=(const DisplayChoice &) = delete;

    // One line naming every display tried and why none can be used; nothing when one can.
    const std::optional<QString> &Problem() const { return FProblem; }

private:
    xcb_connection_t *FConnection = nullptr;
    std::optional<QString> FProblem;

    std::optional<QString> TryX(const QByteArray &name);
};
