// What a window tells the X11 window manager of itself beyond the toolkit: its initial state,
// its window and icon names, no icon, no task-bar entry.
#pragma once

#include <QString>

class QWidget;

namespace x11 {

// Asks that window be mapped iconic when next shown. The toolkit's own way loses the request
// once the window's geometry has been set.
void SetInitiallyIconic(QWidget *window);

// The name task bars and icon boxes show for the window.
void SetIconName(QWidget *window, const QString &name);

// The name the window's frame shows, exactly: the toolkit puts the program's name in place of an
// empty title.
void SetWindowName(QWidget *window, const QString &name);

// Takes the icon off a window not yet shown, so that neither its frame nor a task bar shows one
// for it, not even the application's.
void DropWindowIcon(QWidget *window);

// Asks that a window not yet shown have no entry in task bars and pagers.
void SkipTaskbar(QWidget *window);

} // namespace x11
