// The keys held down on X11, as the server repeats them.
#include "HeldKeys.h"

#include "XConnection.h"

#include <QByteArray>
#include <QKeyEvent>

namespace x11 {

bool HeldKeys::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    // Only under this type does message have the xcb layout the casts below rely on.
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    // The top bit marks an event sent by another client, so it is masked off.
    switch (event->response_type & ~0x80) {
    case XCB_KEY_RELEASE:
        FReleased[key->detail] = key->time;
        FWasReleased[key->detail] = true;
        break;
    case XCB_KEY_PRESS:
        // The toolkit's own test of a pair: at most 10 ms apart.
        if (FWasReleased[key->detail] && xcb_timestamp_t(key->time - FReleased[key->detail]) <= 10) {
            // The unsigned difference survives the clock's wrap: released at 4294967294, pressed
            // at 3, gives 5, a repeat.
            FRepeats.push_back({key->detail, key->time});
            if (FRepeats.size() > 64)
                FRepeats.pop_front();
        }
        break;
    }
    // False leaves the event to the toolkit, which still has to deliver it.
    return false;
}

bool HeldKeys::IsRepeat(const QKeyEvent *event) const
{
    // The timestamp is cut to the server's 32 bits to match.
    for (const Press &press : FRepeats)
        if (press.Code == event->nativeScanCode() && press.Time == xcb_timestamp_t(event->timestamp()))
            return true;
    return false;
}

bool HeldKeys::IsDown(const QKeyEvent *release) const
{
    const quint32 code = release->nativeScanCode();
    // The keymap holds 256 bits, so a larger code would read past it.
    if (code == 0 || code > 255)
        return false;
    const auto reply = Own(xcb_query_keymap_reply(FConnection, xcb_query_keymap(FConnection), nullptr));
    // Code 38 is bit 6 of byte 4; without a reply the key counts as up.
    return reply && (reply->keys[code / 8] & (1 << (code % 8))) != 0;
}

} // namespace x11
