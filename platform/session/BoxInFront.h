// A modal box shown anew where the desktop leaves a window the box blocks over it: a window
// mapped anew comes forward there, with the keyboard.
#pragma once

#include <functional>

class QDialog;

// sway raises any window that is clicked, the blocked owner too, and answers a request to bring
// the box forward by marking the box urgent only (focus_on_window_activation urgent, as it
// comes), natively and under its XWayland. Called when a window the box blocks has taken the
// keyboard: waits a moment for the desktop to give it back, and where refused() still holds
// then, with box still the modal window, hides and shows box again without ending its modal loop.
void ShowAnewUnlessGranted(QDialog *box, const std::function<bool()> &refused);
