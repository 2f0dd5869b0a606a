// A push button that clicks on Enter only when no Shift, Ctrl or Alt is held, once for a key held
// down, and is drawn as the default button while it has the focus.
#pragma once

#include <QPushButton>

class QKeyEvent;

class PushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// Enter or keypad Enter with Shift, Ctrl or Alt held: it neither clicks a button nor dismisses a box.
bool IsModifiedEnter(const QKeyEvent *event);

// A press that repeats a held key. The toolkit's own mark misses the repeat whose release and
// press are for two windows (a box opening or closing between them) until WatchHeldKeys, called
// once the application object exists, watches the X connection's keys.
bool IsRepeatedPress(const QKeyEvent *event);
// A release that belongs to a held key's repeat: the key is still down.
bool IsRepeatedRelease(const QKeyEvent *event);
void WatchHeldKeys();
