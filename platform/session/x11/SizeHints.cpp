// A window's size hints (WM_NORMAL_HINTS) as the layer needs them beside the toolkit's.
#include "SizeHints.h"

#include "WindowSystemLog.h"

#include <cstring>

namespace x11 {

// Rewrites the window's hints from the copy already read, clearing just two flag bits, so the
// other hints go back as they were.
void DropSizeIncrement(xcb_connection_t *c, xcb_window_t window, const PropertyReply &normalHints)
{
    constexpr uint32_t ResizeIncrement = 1u << 6, BaseSize = 1u << 8;
    // ICCCM's structure is 18 items of 4 bytes, 72 in all; a missing or shorter reply could not
    // fill the array copied below.
    if (!normalHints || xcb_get_property_value_length(normalHints.get()) != 18 * 4)
        return;
    uint32_t hints[18];
    std::memcpy(hints, xcb_get_property_value(normalHints.get()), sizeof hints);
    if ((hints[0] & (ResizeIncrement | BaseSize)) == 0)
        return;
    hints[0] &= ~(ResizeIncrement | BaseSize);
    WINDOW_SYSTEM_TRACE << "window" << window << "drops the toolkit's size increment";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
}

} // namespace x11
