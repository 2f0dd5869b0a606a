// The keyboard for a new window where no window manager runs to give it.
#include "ManagerlessFocus.h"

#include "WindowSystemLog.h"

#include <QWidget>

namespace x11 {

namespace {

// A window manager redirects the root's children: it has selected that on the root, which is
// there to see even before it marks a window's state. Enlightenment marks it only after the
// window is on the screen; taken for no manager, Form1 and the box took the keyboard themselves.
bool ManagerRedirects(xcb_connection_t *c)
{
    const auto root = Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, RootOf(c)), nullptr));
    return root && (root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
}

} // namespace

void TakeFocusWithoutManager(xcb_connection_t *c, const QWidget *window, const PropertyReply &icccmState)
{
    if ((icccmState && icccmState->type != XCB_ATOM_NONE) || window->testAttribute(Qt::WA_ShowWithoutActivating)
        || ManagerRedirects(c))
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(c);
    WINDOW_SYSTEM_TRACE << "window" << id << "takes the focus: no window manager";
}

} // namespace x11
