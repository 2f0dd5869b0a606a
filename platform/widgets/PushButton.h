// A push button that clicks on Enter only when no Shift, Ctrl or Alt is held, and is drawn as
// the default button while it has the focus.
#pragma once

#include <QPushButton>

class QKeyEvent;

class PushButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// Enter or keypad Enter with Shift, Ctrl or Alt held: it neither clicks a button nor dismisses a box.
bool IsModifiedEnter(const QKeyEvent *event);
