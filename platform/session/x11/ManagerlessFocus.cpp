// The keyboard for a new window where no window manager runs to give it.
#include "ManagerlessFocus.h"

#include "WindowSystemLog.h"

#include <QWidget>

namespace x11 {

void TakeFocusWithoutManager(xcb_connection_t *c, const QWidget *window, const PropertyReply &icccmState)
{
    if ((icccmState && icccmState->type != XCB_ATOM_NONE) || window->testAttribute(Qt::WA_ShowWithoutActivating))
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
    WINDOW_SYSTEM_TRACE << "window" << id << "takes the focus: no window manager";
}

} // namespace x11
