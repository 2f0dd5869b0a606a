// A push button that clicks on Enter only when no Shift, Ctrl or Alt is held.
#include "PushButton.h"

#include <QKeyEvent>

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
    if (event->isAutoRepeat())
        return;
    click();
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
