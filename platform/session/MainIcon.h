// The application's icon, from the program's resources.
#pragma once

class QIcon;

// Empty when the resources hold none. The main form's window takes it once it has been painted.
QIcon MainIcon();
