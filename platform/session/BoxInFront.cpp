// A modal box shown anew where the desktop leaves a window the box blocks over it.
#include "BoxInFront.h"

#include "WindowSystem.h"
#include "WindowSystemLog.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {

// How long the desktop has to give the box the keyboard back: a request it grants is answered
// within a few milliseconds; sway's mark of urgency leaves the keyboard where it is.
constexpr int GrantWait = 250;

constexpr const char *Waiting = "kelvornWaitsForGrant";

constexpr const char *ShownAnew = "kelvornShownAnew";

} // namespace

void ShowAnewUnlessGranted(QDialog *box, const std::function<bool()> &refused)
{
    if (box->property(Waiting).toBool())
        return;
    box->setProperty(Waiting, true);
    QTimer::singleShot(GrantWait, box, [box, refused] {
        box->setProperty(Waiting, false);
        if (box->windowHandle() == nullptr || QGuiApplication::modalWindow() != box->windowHandle() || !refused())
            return;
        WINDOW_SYSTEM_TRACE << "box shown anew: the desktop left the keyboard on a window it blocks";
        TheWindowSystem().BeforeHide(box);
        // Hidden the dialog's own way, the box would end its modal loop; Qt 6.8 ends it however
        // the dialog is hidden, and the caller runs it again.
        box->setProperty(ShownAnew, true);
        box->QWidget::setVisible(false);
        box->QWidget::setVisible(true);
    });
}

bool TakeShownAnew(QDialog *box)
{
    const bool shown = box->property(ShownAnew).toBool();
    box->setProperty(ShownAnew, false);
    return shown;
}
