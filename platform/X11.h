// What the X11 window system offers beyond the toolkit: checking for a display before the
// toolkit would abort on a missing one, the window manager's frame, the icon name.
#pragma once

#include <QMargins>
#include <QString>

#include <optional>

class QWidget;

// Why no X display can be opened, or nothing when one can (or another platform is chosen).
std::optional<QString> DisplayProblem(const char *displayName);

// The frame the window manager will put around window, asked for before it is first shown;
// empty without a window manager that answers such a request.
QMargins FrameExtents(QWidget *window);

// Asks that window be mapped iconic when next shown. The toolkit's own way loses the request
// once the window's geometry has been set.
void SetInitiallyIconic(QWidget *window);

// The name task bars and icon boxes show for the window.
void SetIconName(QWidget *window, const QString &name);
