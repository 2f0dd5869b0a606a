// The simple message box: a modal box with a text and one OK button, built afresh for each call.
#pragma once

#include "SysUtils.h"

enum class TMessageIcon { None, Stop };

// Shows text in a modal box captioned caption and returns when the user dismisses it. The
// program's other windows take no input meanwhile; the previously active one is active again after.
void MessageBox(const String &text, const String &caption, TMessageIcon icon = TMessageIcon::None);

// MessageBox captioned with the application title; uncaptioned when no application runs.
void ShowMessage(const String &text);

// Builds a report box and throws it away unseen, so that what only the first box would pay
// (loading its fonts, drawing their glyphs, the style's first look at a dialog, the placement's
// first look at the screen) is paid while the program idles, not after the user's first press.
void PrepareMessageBox();
