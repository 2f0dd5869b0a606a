#include "Wayland.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits for the window's first exposure, then minimises it, and goes.
class FirstExposure : public QObject
{
public:
    FirstExposure(QWidget *widget) : QObject(widget->windowHandle()), FWidget(widget) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            // After the expose is handled, so that the first frame is drawn before the request.
            QTimer::singleShot(0, FWidget, [widget = FWidget] {
                if (widget != nullptr)
                    widget->showMinimized();
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> FWidget;
};

constexpr int TitleHeight = 30;
constexpr int CloseSize = 22;

// A box's caption centred over its width, a close box on the right; dragging it moves the box.
class BoxTitleBar : public QWidget
{
public:
    BoxTitleBar(QDialog *box, const QString &caption) : QWidget(box)
    {
        setObjectName(QStringLiteral("TitleBar"));
        auto *label = new QLabel(caption, this);
        label->setObjectName(QStringLiteral("Caption"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("CloseBox"));
        close->setAutoRaise(true);
        close->setFocusPolicy(Qt::NoFocus);
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, close));
        close->setAccessibleName(QStringLiteral("Close"));
        QObject::connect(close, &QToolButton::clicked, box, &QDialog::reject);
        const int width = box->width();
        const int gap = (TitleHeight - CloseSize) / 2;
        setGeometry(0, 0, width, TitleHeight);
        close->setGeometry(width - gap - CloseSize, gap, CloseSize, CloseSize);
        // Centred over the whole width, clear of the close box on either side.
        const int side = CloseSize + 2 * gap;
        label->setGeometry(side, 0, width - 2 * side, TitleHeight);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr)
            window()->windowHandle()->startSystemMove();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window).darker(108));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

} // namespace

bool ToolkitDrawsFrames()
{
    return OnWayland();
}

void FitToolkitFrame(QWidget *window, QSize outer)
{
    if (!OnWayland() || window->windowHandle() == nullptr)
        return;
    // The toolkit makes its decorations when the window is shown; before, they measure nothing.
    const QMargins frame = window->windowHandle()->frameMargins();
    if (!frame.isNull())
        window->resize((QSizeF(outer) / window->devicePixelRatioF()).toSize().shrunkBy(frame));
}

void MinimizeAfterFirstShowing(QWidget *window)
{
    if (!OnWayland())
        return;
    window->winId();
    window->windowHandle()->installEventFilter(new FirstExposure(window));
}

void AddBoxTitleBar(QDialog *box, const QString &caption)
{
    if (!OnWayland())
        return;
    // The toolkit drops the frameless hint beside any hint for the frame's parts.
    box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    for (QObject *child : box->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->move(widget->pos() + QPoint(0, TitleHeight));
    box->setFixedSize(box->width(), box->height() + TitleHeight);
    new BoxTitleBar(box, caption);
}
