// A push button that clicks on Enter only when no Shift, Ctrl or Alt is held, and once for a key held down.
#include "PushButton.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <deque>

namespace {

// The X server repeats a held key as a release and a press at one time. The toolkit marks the
// pair a repeat only when both are for one window; the repeat that comes as a box opens or
// closes, its release for one window and its press for the next, reaches that window as a new
// press, and would click the form's button again or dismiss the new box. Every key event of the
// connection passes here, for whatever window, so the pair is seen whole.
class HeldKeys : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        switch (event->response_type & ~0x80) {
        case XCB_KEY_RELEASE:
            FReleased[key->detail] = key->time;
            FWasReleased[key->detail] = true;
            break;
        case XCB_KEY_PRESS:
            // The toolkit's own test of a pair: at most 10 ms apart.
            if (FWasReleased[key->detail] && xcb_timestamp_t(key->time - FReleased[key->detail]) <= 10) {
                FRepeats.push_back({key->detail, key->time});
                if (FRepeats.size() > 64)
                    FRepeats.pop_front();
            }
            break;
        }
        return false;
    }

    bool IsRepeat(const QKeyEvent *event) const
    {
        for (const Press &press : FRepeats)
            if (press.Code == event->nativeScanCode() && press.Time == xcb_timestamp_t(event->timestamp()))
                return true;
        return false;
    }

private:
    struct Press
    {
        xcb_keycode_t Code;
        xcb_timestamp_t Time;
    };
    std::array<xcb_timestamp_t, 256> FReleased{};
    std::array<bool, 256> FWasReleased{};
    std::deque<Press> FRepeats;
};

HeldKeys *Watch = nullptr;

} // namespace

void PushButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // QPushButton itself clicks on any Enter, modified or not.
    if (IsModifiedEnter(event)) {
        event->ignore();
        return;
    }
    // A held Enter clicks once. Its repeats, queued while the click's handler counts, would each
    // click again, or dismiss the box the click put up; taken here, they reach neither.
    if (IsRepeatedPress(event))
        return;
    click();
}

void PushButton::keyReleaseEvent(QKeyEvent *event)
{
    // Space clicks on its release; a held Space's repeat, taken for a release, would click while
    // the key is still down.
    if (event->key() == Qt::Key_Space && IsRepeatedRelease(event))
        return;
    QPushButton::keyReleaseEvent(event);
}

void PushButton::focusInEvent(QFocusEvent *event)
{
    setDefault(true);
    QPushButton::focusInEvent(event);
}

void PushButton::focusOutEvent(QFocusEvent *event)
{
    setDefault(false);
    QPushButton::focusOutEvent(event);
}

bool IsModifiedEnter(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

void WatchHeldKeys()
{
    if (Watch == nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        Watch = new HeldKeys;
        QCoreApplication::instance()->installNativeEventFilter(Watch);
    }
}

bool IsRepeatedPress(const QKeyEvent *event)
{
    return event->isAutoRepeat() || (Watch != nullptr && Watch->IsRepeat(event));
}

bool IsRepeatedRelease(const QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return true;
    // The toolkit takes a release for a repeat's when the repeat's press is already queued
    // behind it; one that has not arrived yet leaves the release unmarked. The server knows
    // whether the key is still down.
    auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const quint32 code = event->nativeScanCode();
    if (Watch == nullptr || x11 == nullptr || code == 0 || code > 255)
        return false;
    xcb_connection_t *connection = x11->connection();
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    const bool down = reply != nullptr && (reply->keys[code / 8] & (1 << (code % 8))) != 0;
    free(reply);
    return down;
}
