// The keys held down on X11, as the server repeats them: what the toolkit's own mark of a repeat
// misses.
#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <array>
#include <deque>

class QKeyEvent;

namespace x11 {

// The X server repeats a held key as a release and a press at one time. The toolkit marks the
// pair a repeat only when both are for one window; the repeat that comes as a box opens or
// closes, its release for one window and its press for the next, reaches that window as a new
// press, and would click the form's button again or dismiss the new box. Every key event of the
// connection passes here, for whatever window, so the pair is seen whole.
class HeldKeys : public QAbstractNativeEventFilter
{
public:
    explicit HeldKeys(xcb_connection_t *connection) : FConnection(connection) {}

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override;

    // A press that is the repeat of a key held down, whichever window its release was for.
    bool IsRepeat(const QKeyEvent *event) const;

    // Whether the key of a release is still down. The toolkit takes a release for a repeat's when
    // the repeat's press is already queued behind it; one that has not arrived yet leaves the
    // release unmarked. The server knows.
    bool IsDown(const QKeyEvent *release) const;

private:
    struct Press
    {
        xcb_keycode_t Code;
        xcb_timestamp_t Time;
    };
    xcb_connection_t *FConnection;
    std::array<xcb_timestamp_t, 256> FReleased{};
    std::array<bool, 256> FWasReleased{};
    std::deque<Press> FRepeats;
};

} // namespace x11
