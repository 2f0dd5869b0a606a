/*
 * Shows a modal message box with a text, an optional stop icon and an OK button, laid out by hand
 * in pixels from the measured text. ShowMessage calls MessageBox with the application's title as
 * caption; MessageBox picks an owner, runs the dialog until it closes and then reactivates the
 * window that was active before. The text that Ctrl+C copies is built when the dialog is
 * constructed.
 */
#include "Dialogs.h"

#include "Forms.h"
#include "PushButton.h"
#include "X11.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyle>

namespace {

constexpr int Margin = 12;
constexpr int IconGap = 12;
constexpr QSize ButtonSize(75, 23);

// Its size is fixed and its position computed once, in the constructor, so text, caption and icon
// cannot change afterwards.
class MessageDialog : public QDialog
{
public:
    MessageDialog(const String &text, const String &caption, TMessageIcon icon, QWidget *owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowCloseButtonHint),
          FClipboardText(MessageBoxClipboardText(caption, text, {QStringLiteral("OK")}))
    {
        setObjectName(QStringLiteral("MessageBox"));
        setWindowTitle(caption);
        setWindowModality(Qt::ApplicationModal);
        // A transparent icon, so that neither the frame nor a task bar shows the application's.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        setWindowIcon(QIcon(blank));

        const QFont font = QApplication::font("QMessageBox");
        const QScreen *screen = TargetScreen(owner);
        // Text wraps at half the screen's width; the height of 1 << 20 below leaves the number of
        // lines practically unlimited.
        const int maxTextWidth = screen->geometry().width() / 2;
        // These have to agree with the label's alignment and word wrap below, or the text would
        // not fit the rectangle measured for it.
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
        const QRect textRect = QFontMetrics(font).boundingRect(QRect(0, 0, maxTextWidth, 1 << 20), flags, text);

        int textLeft = Margin;
        int contentHeight = textRect.height();
        if (icon == TMessageIcon::Stop) {
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            auto *iconLabel = new QLabel(this);
            iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(size));
            iconLabel->setGeometry(Margin, Margin, size, size);
            textLeft += size + IconGap;
            // A text shorter than the icon must not pull the button up into it.
            contentHeight = std::max(contentHeight, size);
        }
        auto *label = new QLabel(this);
        // Otherwise QLabel would guess the format and could render text that looks like HTML as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(text);
        label->setGeometry(textLeft, Margin, textRect.width() + 1, textRect.height());

        // Wide enough for the caption beside the frame's buttons.
        const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(caption) + 10 * Margin;
        // The widest of three needs wins. For a text 80 wide without an icon and a caption 40 wide
        // these are 12 + 80 + 1 + 12 = 105, 75 + 24 = 99 and 40 + 120 = 160, so the box is 160
        // wide.
        const int width = std::max({textLeft + textRect.width() + 1 + Margin, ButtonSize.width() + 2 * Margin, titleWidth});
        // A text 13 high puts the button at 12 + 13 + 12 = 37 and makes the box 37 + 23 + 12 = 72
        // high.
        const int buttonTop = Margin + contentHeight + Margin;
        auto *ok = new PushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        ok->setGeometry((width - ButtonSize.width()) / 2, buttonTop, ButtonSize.width(), ButtonSize.height());
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
        setFixedSize(width, buttonTop + ButtonSize.height() + Margin);

        // The caption as it is, an empty one too.
        SetWindowName(this, caption);
        // Centred as a whole, frame included.
        const QMargins frame = FrameExtentsRequest(this).Extents();
        const QRect area = screen->availableGeometry();
        const QSize outer = size().grownBy(frame);
        const QPoint topLeft(area.x() + (area.width() - outer.width()) / 2,
                             area.y() + (area.height() - outer.height()) / 2);
        // setGeometry places the area inside the frame, so the frame's left and top are added
        // back. With a frame of 4 at the sides and bottom and 30 on top, a 160 x 72 box is 168 x
        // 106 outside; on a 1280 x 1024 area at 0, 0 its frame starts at 556, 459 and its contents
        // at 560, 489.
        setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), size()));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The keypad flag is ignored, but a further modifier such as Shift makes it another key.
        // Everything else goes to QDialog, where Esc rejects and Enter presses the default button.
        if (event->key() == Qt::Key_C && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            QApplication::beep();
            QGuiApplication::clipboard()->setText(FClipboardText);
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    const String FClipboardText;

    // The active window's screen comes first, then the owner's, then the primary one.
    static const QScreen *TargetScreen(const QWidget *owner)
    {
        if (const QWidget *active = QApplication::activeWindow(); active != nullptr && active->screen() != nullptr)
            return active->screen();
        if (owner != nullptr && owner->screen() != nullptr)
            return owner->screen();
        return QGuiApplication::primaryScreen();
    }
};

// Falls back to the main form when no window of the program is active, and to null before there is
// one; the box then has no parent.
QWidget *Owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (Application != nullptr && Application->MainForm() != nullptr)
        return Application->MainForm()->Widget();
    return nullptr;
}

} // namespace

void MessageBox(const String &text, const String &caption, TMessageIcon icon)
{
    // A guarded pointer, since exec runs an event loop in which that window may be destroyed.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    {
        // The inner scope destroys the dialog before the focus is handed back.
        MessageDialog dialog(text, caption, icon, Owner());
        dialog.exec();
    }
    // Not every window manager hands the focus back to the window the box belonged to.
    if (previous != nullptr && previous->isVisible())
        previous->activateWindow();
}

// Application must exist by now, as it supplies the caption.
void ShowMessage(const String &text)
{
    MessageBox(text, Application->Title());
}

// Lines end in CR LF, and each button is followed by three spaces, the last one too. Caption, text
// and buttons are set apart by rules of 27 dashes.
String MessageBoxClipboardText(const String &caption, const String &text, const QStringList &buttons)
{
    const String rule(27, QLatin1Char('-'));
    const String eol = QStringLiteral("\r\n");
    String out = rule + eol + caption + eol + rule + eol + text + eol + rule + eol;
    for (const String &button : buttons)
        out += button + QStringLiteral("   ");
    return out + eol + rule + eol;
}
