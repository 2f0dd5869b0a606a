// A title bar a box draws for itself where the toolkit's would not fit it.
#include "BoxTitleBar.h"

#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace wayland {

namespace {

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
        // A caption wider than the box is cut, as the desktop's own title bars cut it.
        label->setText(label->fontMetrics().elidedText(caption, Qt::ElideRight, label->width()));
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

void AddBoxTitleBar(QDialog *box, const QString &caption)
{
    // The toolkit drops the frameless hint beside any hint for the frame's parts.
    box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    for (QObject *child : box->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->move(widget->pos() + QPoint(0, TitleHeight));
    box->setFixedSize(box->width(), box->height() + TitleHeight);
    new BoxTitleBar(box, caption);
}

} // namespace wayland
