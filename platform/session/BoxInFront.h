// A modal box shown anew where the desktop leaves a window the box blocks over it: a window
// mapped anew comes forward there, with the keyboard.
#pragma once

#include <functional>

class QDialog;

// sway raises any window that is clicked, the blocked owner too, and answers a request to bring
// the box forward by marking the box urgent only (focus_on_window_activation urgent, as it
// comes), natively and under its XWayland. Called when a window the box blocks has taken the
// keyboard: waits a moment for the desktop to give it back, and where refused() still holds
// then, with box still the modal window, hides and shows box again. Qt 6.4 keeps the modal loop
// running through that; Qt 6.8 ends it whichever way the dialog is hidden, and the box stays up
// with its loop gone, the owner free: whoever runs the loop runs it again, see TakeShownAnew.
void ShowAnewUnlessGranted(QDialog *box, const std::function<bool()> &refused);

// Whether box was shown anew since the last call: once, so that a loop run again for it, which
// returns at once when the program is ending, is run again only for another showing.
bool TakeShownAnew(QDialog *box);
