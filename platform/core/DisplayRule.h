// Which window system the toolkit is asked for, from the names the user and the session give and
// from what their displays answer.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The platform an entry of QT_QPA_PLATFORM names, without its options ("xcb:x=1" names "xcb").
QByteArray PlatformName(const QByteArray &entry);

// What the user and the session name.
struct DisplayNames
{
    QByteArray Requested;       // -platform, else QT_QPA_PLATFORM: entries separated by ';'
    QByteArray X;               // -display, else DISPLAY
    QByteArray Wayland;         // WAYLAND_DISPLAY
    bool WaylandHanded = false; // a compositor's socket handed over in WAYLAND_SOCKET
};

// Why a display cannot be used, nothing when it can. Asked only when the choice needs it.
using DisplayProbe = std::function<std::optional<QString>()>;

// Before the toolkit starts, an X server is left to the toolkit's own connection, since asking
// it first would cost a handshake on the way to every first showing; once the toolkit has
// failed, it is asked, to say why.
enum class XServerQuestion { LeftToToolkit, Asked };

struct DisplayDecision
{
    std::optional<QString> Problem; // every display tried and why none can be used, on one line
    QByteArray Platform;            // for QT_QPA_PLATFORM; empty: the user's own stands
    bool HideX = false;             // the choice is Wayland: DISPLAY is to go
};

// The user's own platforms in their order, as the toolkit will try them (one without a display
// of its own, offscreen or vnc, is the toolkit's to judge); else X11 when a display is named,
// with Wayland to fall back on when its compositor answers; else Wayland.
DisplayDecision ChooseDisplay(const DisplayNames &names, XServerQuestion question, const DisplayProbe &askX,
                              const DisplayProbe &askWayland);
