// A push button that clicks on Enter only when no Shift, Ctrl or Alt is held, and once for a key held down.
#include "PushButton.h"

#include "WindowSystem.h"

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

bool IsRepeatedPress(const QKeyEvent *event)
{
    return event->isAutoRepeat() || TheWindowSystem().IsUnmarkedRepeat(event);
}

bool IsRepeatedRelease(const QKeyEvent *event)
{
    return event->isAutoRepeat() || TheWindowSystem().IsStillDown(event);
}
