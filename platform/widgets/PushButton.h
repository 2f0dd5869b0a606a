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

// A press that repeats a held key: the toolkit's own mark, or the window system's where the
// toolkit's misses it (on X11, the repeat whose release and press are for two windows, a box
// opening or closing between them).
bool IsRepeatedPress(const QKeyEvent *event);
// A release that belongs to a held key's repeat: the key is still down.
bool IsRepeatedRelease(const QKeyEvent *event);
