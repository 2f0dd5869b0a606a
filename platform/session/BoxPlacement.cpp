// Where a box goes: its outer frame centred on the work area of a screen.
#include "BoxPlacement.h"

#include "WindowSystem.h"
#include "WindowSystemLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

// Works out in device pixels where a box goes, converting from the toolkit's scaled pixels. The
// area BoxWorkArea returns feeds both BoxWidthLimit, which turns its width back into toolkit
// pixels, and PlaceCentred, which centres the framed box on it.
QRect DevicePixels(const QRect &rect, const QWidget *window)
{
    const qreal ratio = window->devicePixelRatioF();
    const QPoint origin = window->screen() != nullptr ? window->screen()->geometry().topLeft() : QPoint();
    // Only the offset from the screen's corner is scaled: at ratio 2 on a screen starting at
    // (1920, 0), the point (2020, 50) becomes (2120, 100).
    return QRect(origin + QPointF((rect.topLeft() - origin) * ratio).toPoint(), QSizeF(rect.size() * ratio).toSize());
}

QRect BoxWorkArea(const QScreen *screen, const QWidget *box)
{
    const QRect area = TheWindowSystem().WorkArea(DevicePixels(screen->geometry(), box),
                                                  DevicePixels(screen->availableGeometry(), box));
    WINDOW_SYSTEM_TRACE << "box centred on the work area" << area << "of" << screen->name();
    return area;
}

int BoxWidthLimit(const QWidget *box, const QRect &workArea, const QWidget *owner)
{
    const int sides = owner != nullptr && owner->isVisible() ? owner->frameGeometry().width() - owner->width() : 0;
    // A work area 1920 wide at ratio 1.5 with sides of 10 leaves 1270; the result never falls
    // below 1.
    return std::max(1, int(workArea.width() / box->devicePixelRatioF()) - std::max(0, sides));
}

const QScreen *ScreenOf(const QWidget *window)
{
    // A centre that lies on no screen falls back to the toolkit's record.
    if (const QScreen *under = QGuiApplication::screenAt(window->frameGeometry().center()))
        return under;
    return window->screen();
}

void PlaceCentred(QWidget *box, const QRect &area)
{
    const QSize size = DevicePixels(box->rect(), box).size();
    TheWindowSystem().PlaceFrame(box, [area, size](const QMargins &frame) {
        // A box larger than the work area keeps its title bar and its left edge on it.
        const QSize outer = size.grownBy(frame);
        // An outer width of 600 on an area of 1000 starts 200 in; one of 1200 would give -100, so
        // 0 is used.
        return QRect(area.topLeft()
                         + QPoint(std::max(0, (area.width() - outer.width()) / 2),
                                  std::max(0, (area.height() - outer.height()) / 2)),
                     outer);
    });
}
