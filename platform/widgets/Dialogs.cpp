// The simple message box: a modal box with a text and one OK button, built afresh for each call.
#include "Dialogs.h"

#include "BoxClipboard.h"
#include "BoxInFront.h"
#include "BoxOwner.h"
#include "BoxPlacement.h"
#include "Classes.h"
#include "Graphics.h"
#include "PushButton.h"
#include "TerminationSignals.h"
#include "WindowSystem.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTextLayout>
#include <QThread>
#include <QWindow>

#include <cmath>

namespace {

constexpr int Margin = 12;
constexpr int IconGap = 12;
// The OK button at the 96-dpi metrics, where the message font's text is 13 pixels high; it
// scales with the font as a form's controls do.
constexpr QSize ButtonSize(75, 23);
constexpr int ButtonTextHeight = 13;

std::function<bool(const String &)> ClipboardWriter;

// The toolkit turns points into pixels by a screen's density, which that screen's own scale
// factor (QT_SCREEN_SCALE_FACTORS) divides, and the global one (QT_SCALE_FACTOR) does not: under
// the first the box's text would stay its unscaled size. Set at the density the forms are laid
// out for, the box is magnified whole by either factor, as a form is.
QFont AtFormDensity(QFont font, const QScreen *screen)
{
    const qreal density = screen->logicalDotsPerInchY();
    if (!ApplicationBoxOwner || font.pointSizeF() <= 0 || density <= 0)
        return font;
    const int formDensity = ApplicationBoxOwner->PixelsPerInch();
    if (qAbs(formDensity - density) < 0.5)
        return font;
    font.setPointSizeF(font.pointSizeF() * formDensity / density);
    return font;
}

// The desktop's message-box font, as the toolkit's platform theme hands it over: its own font
// for message boxes where it names one (KDE's integration does), else its general font (KDE's
// "font" in kdeglobals, GTK's gtk-font-name, qt6ct's). Where the desktop says nothing, the
// toolkit's theme gives "Sans Serif" at 9 points, no font at all but a name fontconfig fills by
// the language (Noto Sans Myanmar under a Burmese locale, a box half as large again); the box
// then has the font the descriptions' platform falls back to, "MS Sans Serif" at 8 points,
// which stands in for it as it does in forms.
QFont MessageFont()
{
    const QFont general = QApplication::font();
    const QFont message = QApplication::font("QMessageBox");
    if (message != general)
        return message;
    if (general.family() != QLatin1String("Sans Serif"))
        return general;
    QFont standIn(TFont::StandInFamily(QStringLiteral("MS Sans Serif")));
    standIn.setPointSize(8);
    return standIn;
}

// The toolkit only warns when X11 refuses it the clipboard's ownership, and then hands back
// another owner's data, not the data just given it.
bool WriteSystemClipboard(const String &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    return clipboard->mimeData() == data;
}

// The keys the box answers with its button: Esc, Enter and keypad Enter, whatever is held (a
// modified Enter is then refused by the key's own handling).
bool IsAnswerKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Ctrl+C, with no other modifier, is a key position, whatever the layout: under a layout with no
// Latin letters (Russian, Greek, Hebrew) the toolkit names the key by its own letter, and the key
// in C's place counts. X11 and Wayland both number keys as the kernel does plus 8.
bool IsCopyKey(const QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    constexpr quint32 KeyCPosition = 46 + 8; // KEY_C
    const bool latinLetter = event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
    return event->key() == Qt::Key_C || (!latinLetter && event->nativeScanCode() == KeyCPosition);
}

// The box's text, wrapped at word boundaries, and inside a word that alone is wider than the
// line. A label still, which screen readers read as the OK button's (see Lay), by its accessible
// name: the label's own text stays unset, since with a buddy an '&' in it would be a shortcut
// that clicks the button.
class MessageText : public QLabel
{
public:
    MessageText(const String &text, const QFont &font, int maxWidth, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        setAccessibleName(text);
        const QFontMetrics metrics(font);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The tab stops of the toolkit's own text drawing.
        option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char('x')));
        FLayout.setText(String(text).replace(QLatin1Char('\n'), QChar::LineSeparator));
        FLayout.setFont(font);
        FLayout.setTextOption(option);
        qreal width = 0;
        qreal height = 0;
        FLayout.beginLayout();
        for (QTextLine line = FLayout.createLine(); line.isValid(); line = FLayout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(maxWidth);
            line.setPosition(QPointF(0, height));
            height += line.height();
            width = std::max(width, line.naturalTextWidth());
        }
        FLayout.endLayout();
        FSize = QSize(int(std::ceil(width)) + 1, int(std::ceil(height)));
    }

    QSize TextSize() const { return FSize; }
    const QTextLayout &Layout() const { return FLayout; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        FLayout.draw(&painter, QPointF(0, 0));
    }

private:
    QTextLayout FLayout;
    QSize FSize;
};

// Orca 48's say-all reads on from the focus, the OK button, through the objects that follow it,
// and only the text of those that have a text of their own to read: the box's text is one, and
// is the OK button's label as well (see Lay).
class MessageTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit MessageTextAccessible(MessageText *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    // The name, the role's texts, beside the text interface's own text().
    using QAccessibleWidget::text;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    // What the toolkit's own label reports: it labels its buddy.
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto relations = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled)
            if (QAccessibleInterface *buddy = QAccessible::queryAccessibleInterface(Label()->buddy()))
                relations.append({buddy, QAccessible::Labelled});
        return relations;
    }

    // Read-only text: no selection, the caret at its start.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Text().size()); }
    QRect characterRect(int offset) const override
    {
        const QTextLine line = Label()->Layout().lineForTextPosition(offset);
        if (!line.isValid())
            return {};
        const int left = int(line.cursorToX(offset));
        const int right = int(line.cursorToX(offset + 1));
        const QRect local(left, int(line.y()), std::max(right - left, 1), int(line.height()));
        return local.translated(Label()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = Label()->mapFromGlobal(point);
        const QTextLayout &layout = Label()->Layout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (local.y() >= line.y() && local.y() < line.y() + line.height())
                return line.xToCursor(local.x());
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const MessageText *Label() const { return static_cast<const MessageText *>(widget()); }
    QString Text() const { return Label()->accessibleName(); }
};

class MessageDialog : public QDialog
{
public:
    MessageDialog(const String &text, const String &caption, TMessageIcon icon, QWidget *owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                             | Qt::WindowCloseButtonHint),
          FClipboardText(MessageBoxClipboardText(caption, text, {QStringLiteral("OK")}))
    {
        [[maybe_unused]] static const bool readable = (QAccessible::installFactory(&MessageDialog::Accessible), true);
        // Asked first, so that the answer can come while the box is laid out.
        TheWindowSystem().PrepareWindow(this);
        setObjectName(QStringLiteral("MessageBox"));
        setWindowTitle(caption);
        setWindowModality(Qt::ApplicationModal);

        const QScreen *screen = TargetScreen(owner);
        // The box's own font reaches what it does not set itself (the title bar it may draw).
        const QFont font = AtFormDensity(MessageFont(), screen);
        setFont(font);
        const QRect workArea = BoxWorkArea(screen, this);
        Lay(text, caption, icon, font, screen->geometry().width() / 2, BoxWidthLimit(this, workArea, owner));
        TheWindowSystem().PrepareBox(this, caption);
        PlaceCentred(this, workArea);
        KeepKeysOfTheBox();
    }

    ~MessageDialog() override { TheWindowSystem().BeforeHide(this); }

    void setVisible(bool visible) override
    {
        if (!visible)
            TheWindowSystem().BeforeHide(this);
        QDialog::setVisible(visible);
    }

protected:
    bool event(QEvent *event) override
    {
        // Keys for the box's own window reach it as key presses, which the accessibility bridge
        // offers a screen reader first (keypad Enter is Orca's "where am I"); the shortcuts
        // below would take them before that.
        if (event->type() == QEvent::ShortcutOverride && IsAnswerKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QDialog::event(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // A held key answers the box once: its repeats, queued while a count ran, would each
        // dismiss a box or copy it again.
        if (IsRepeatedPress(event))
            return;
        // The dialog presses its default button for keypad Enter whatever is held.
        if (IsModifiedEnter(event)) {
            event->ignore();
            return;
        }
        if (IsCopyKey(event)) {
            QApplication::beep();
            Dispatch([this] {
                const bool written =
                    ClipboardWriter ? ClipboardWriter(FClipboardText) : WriteSystemClipboard(FClipboardText);
                if (!written)
                    throw Exception(QStringLiteral("Cannot open clipboard"));
            });
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    const String FClipboardText;

    // Screen readers see the box as they see the toolkit's own message box, an alert, named by its
    // caption: Orca speaks an alert whole when it comes up, and a dialog's text only when that
    // has three words or more.
    static QAccessibleInterface *Accessible(const QString &, QObject *object)
    {
        if (auto *box = dynamic_cast<MessageDialog *>(object))
            return new QAccessibleWidget(box, QAccessible::AlertMessage);
        if (auto *text = dynamic_cast<MessageText *>(object))
            return new MessageTextAccessible(text);
        return nullptr;
    }

    // A Wayland compositor gives the keyboard to whichever window is clicked, the disabled form
    // too, and the toolkit then drops every key. The box asks for the keyboard back, which a
    // compositor may refuse (weston has no way to grant it), and takes the keys that dismiss it
    // where they arrive for a window it blocks: the application's shortcuts are the only part of
    // the toolkit that sees those. Keys for the box itself override them (see event()).
    void KeepKeysOfTheBox()
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
            QWindow *own = windowHandle();
            if (focused != nullptr && own != nullptr && focused != own && QGuiApplication::modalWindow() == own)
                own->requestActivate();
        });
        const struct
        {
            QKeySequence Keys;
            void (QDialog::*Answer)();
        } keys[] = {{QKeySequence(Qt::Key_Escape), &QDialog::reject},
                    {QKeySequence(Qt::Key_Return), &QDialog::accept},
                    {QKeySequence(Qt::Key_Enter), &QDialog::accept}};
        for (const auto &key : keys) {
            auto *shortcut = new QShortcut(key.Keys, this);
            shortcut->setContext(Qt::ApplicationShortcut);
            shortcut->setAutoRepeat(false);
            connect(shortcut, &QShortcut::activated, this, key.Answer);
        }
    }

    // Places the icon, the text and the button, and fixes the box's size. The caption widens the
    // box up to widthLimit and no further; the title bar cuts a longer one, as title bars cut any
    // caption. (Widened for, an executable's name of 200 characters made a box 2,144 pixels
    // wide, its close box far off a 1,280-pixel screen.)
    void Lay(const String &text, const String &caption, TMessageIcon icon, const QFont &font, int maxTextWidth,
             int widthLimit)
    {
        int textLeft = Margin;
        int iconHeight = 0;
        if (icon == TMessageIcon::Stop) {
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            auto *iconLabel = new QLabel(this);
            iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(size));
            iconLabel->setGeometry(Margin, Margin, size, size);
            textLeft += size + IconGap;
            iconHeight = size;
        }
        auto *label = new MessageText(text, font, maxTextWidth, this);
        const QSize textSize = label->TextSize();
        label->setGeometry(textLeft, Margin, textSize.width(), textSize.height());

        const int textHeight = QFontMetrics(font).height();
        const QSize button(MulDiv(ButtonSize.width(), textHeight, ButtonTextHeight),
                           MulDiv(ButtonSize.height(), textHeight, ButtonTextHeight));
        const int width = std::max({textLeft + textSize.width() + Margin, button.width() + 2 * Margin,
                                    std::min(CaptionWidth(caption, textHeight), widthLimit)});
        const int buttonTop = Margin + std::max(textSize.height(), iconHeight) + Margin;
        auto *ok = new PushButton(QStringLiteral("OK"), this);
        ok->setFont(font);
        ok->setDefault(true);
        ok->setGeometry((width - button.width()) / 2, buttonTop, button.width(), button.height());
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
        // The text labels the button that has the focus: Orca reads it with the button when the
        // box comes up, and again for "where am I" and Orca 43's say-all, which read only the
        // focus. Orca 48's say-all reads from the focus on: the text comes after the button.
        label->setBuddy(ok);
        label->raise();
        setFixedSize(width, buttonTop + button.height() + Margin);
    }

    // Wide enough for the caption beside the frame's buttons, which the box cannot know before
    // it is shown (KWin does not say at all). Title fonts run bold and up to 11 points where the
    // text is 9 (GNOME's), and a centred caption needs room for up to three buttons on each
    // side, each about 1.75 lines of text wide (Breeze's, openbox's).
    int CaptionWidth(const String &caption, int textHeight) const
    {
        QFont title = font();
        title.setBold(true);
        if (title.pointSizeF() > 0)
            title.setPointSizeF(title.pointSizeF() * 11 / 9);
        else
            title.setPixelSize(title.pixelSize() * 11 / 9);
        return QFontMetrics(title).horizontalAdvance(caption) + 6 * MulDiv(textHeight, 7, 4);
    }

    static const QScreen *TargetScreen(const QWidget *owner)
    {
        for (const QWidget *window : {static_cast<const QWidget *>(QApplication::activeWindow()), owner})
            if (window != nullptr)
                if (const QScreen *screen = ScreenOf(window))
                    return screen;
        return QGuiApplication::primaryScreen();
    }
};

// Orca 48 asks, on every key press, whether the window it knows as active still is, in a run of
// calls each of which waits for its answer, and only then echoes the key. The press that starts
// a count is asked about while the count holds this thread: answered only from the box's loop,
// the calls find the box active, Orca reads the caption from within the key's handling and then
// cuts that reading short with the key's echo. Answered before the box is up, they get the
// answers that held when they were asked, and the echo comes before the box. The toolkit's
// accessibility bridge serves the bus from one object on a connection of its own, whose calls
// wait for this thread as posted events: only those are delivered here, so no input or timer
// of the program runs ahead of the box, and only while a screen reader asked during the count
// and goes on asking (a program no screen reader reads shows its box at once).
class BusCalls : public QObject
{
public:
    int Delivered = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++Delivered;
        return false;
    }
};

void AnswerScreenReader()
{
    // Orca's calls follow each other well within this; a pause longer than it ends its run.
    constexpr int QuietMs = 50;
    constexpr int MostMs = 500;
    QObject *bridge =
        QDBusConnection(QStringLiteral("a11y")).objectRegisteredAt(QStringLiteral("/org/a11y/atspi/accessible"));
    if (bridge == nullptr)
        return;
    BusCalls calls;
    bridge->installEventFilter(&calls);
    QElapsedTimer all;
    QElapsedTimer quiet;
    all.start();
    QCoreApplication::sendPostedEvents(bridge, QEvent::MetaCall);
    quiet.start();
    while (calls.Delivered > 0 && quiet.elapsed() < QuietMs && all.elapsed() < MostMs) {
        const int before = calls.Delivered;
        QThread::msleep(1);
        QCoreApplication::sendPostedEvents(bridge, QEvent::MetaCall);
        if (calls.Delivered != before)
            quiet.restart();
    }
    bridge->removeEventFilter(&calls);
}

QWidget *Owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return ApplicationBoxOwner ? ApplicationBoxOwner->MainWindow() : nullptr;
}

} // namespace

std::optional<BoxOwner> ApplicationBoxOwner;

void MessageBox(const String &text, const String &caption, TMessageIcon icon)
{
    // A session that is ending gets no new box: the loop ends as soon as it runs again, and a
    // box mapped meanwhile would flash up and vanish.
    if (TerminationRequested())
        return;
    AnswerScreenReader();
    const QPointer<QWidget> previous = QApplication::activeWindow();
    {
        MessageDialog dialog(text, caption, icon, Owner());
        dialog.exec();
        // Shown anew in front of its owner, the box is still up though Qt 6.8 ended its loop.
        while (dialog.isVisible() && TakeShownAnew(&dialog))
            dialog.exec();
    }
    // Not every window manager hands the focus back to the window the box belonged to.
    if (previous != nullptr && previous->isVisible())
        previous->activateWindow();
}

void ShowMessage(const String &text)
{
    MessageBox(text, ApplicationBoxOwner ? ApplicationBoxOwner->Title : String());
}

void PrepareMessageBox()
{
    if (TerminationRequested() || QApplication::activeModalWidget() != nullptr)
        return;
    // Every digit and separator a report can hold, so that their glyphs are drawn once here.
    MessageDialog box(QStringLiteral("0123456789:.,"), ApplicationBoxOwner ? ApplicationBoxOwner->Title : String(),
                      TMessageIcon::None, Owner());
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    box.render(&image);
}

String MessageBoxClipboardText(const String &caption, const String &text, const QStringList &buttons)
{
    const String rule(27, QLatin1Char('-'));
    const String eol = QStringLiteral("\r\n");
    String out = rule + eol + caption + eol + rule + eol + text + eol + rule + eol;
    for (const String &button : buttons)
        out += button + QStringLiteral("   ");
    return out + eol + rule + eol;
}

void SetClipboardWriter(std::function<bool(const String &)> writer)
{
    ClipboardWriter = std::move(writer);
}
