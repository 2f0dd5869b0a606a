// A title bar a box draws for itself where the toolkit's would not fit it.
#pragma once

#include <QString>

class QDialog;

namespace wayland {

// Gives a fixed-size box a title bar of its own, above what it holds, where the toolkit would
// draw its frame: the caption, whole, and a close box, and nothing to minimise or maximise it
// with, which the toolkit's own decoration always draws. The box is made frameless and taller;
// it must already be wide enough for the caption beside a close box.
void AddBoxTitleBar(QDialog *box, const QString &caption);

} // namespace wayland
