// What the message box takes from the application that runs, handed to it by the application:
// the box cannot include Forms, which shows exceptions in boxes.
#pragma once

#include "SysUtils.h"

#include <functional>
#include <optional>

class QWidget;

struct BoxOwner
{
    String Title;                          // the caption ShowMessage gives its box
    std::function<int()> PixelsPerInch;    // the density the forms are laid out for
    std::function<QWidget *()> MainWindow; // the main form's window, null before there is one
};

// Set while an application object exists: a box shown without one has no caption of its own,
// no owner but the active window, and the toolkit's own font size.
extern std::optional<BoxOwner> ApplicationBoxOwner;
