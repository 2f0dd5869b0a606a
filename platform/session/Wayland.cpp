// What a window can still ask for when the program runs natively on Wayland.
#include "Wayland.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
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

#include <cstdio>
#include <link.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KELVORN_LEAK_CHECK 1
#endif
#endif

namespace {

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits for the window's first exposure, then minimises it, and goes.
class FirstExposure : public QObject
{
public:
    explicit FirstExposure(QWidget *widget) : QObject(widget->windowHandle()), FWidget(widget) {}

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

// Counts the window's update requests, which the toolkit delivers only once the compositor has
// answered its last frame, and keeps them from drawing the window again.
class FrameAnswer : public QObject
{
public:
    explicit FrameAnswer(QWindow *window) : FWindow(window) { window->installEventFilter(this); }
    ~FrameAnswer() override
    {
        if (FWindow != nullptr)
            FWindow->removeEventFilter(this);
    }
    int Seen() const { return FSeen; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        ++FSeen;
        return true;
    }

private:
    QPointer<QWindow> FWindow;
    int FSeen = 0;
};

// A compositor answers a frame at its next repaint, 16 ms at 60 Hz, later on a machine short of
// time; it answers none for a window it does not show. Hiding a window before the answer is
// what the wait is there to prevent, so it is long.
constexpr int FrameAnswerWait = 1000;

// Set while the program ends where the plugin cannot destroy a window safely.
bool Ending = false;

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

bool CompositorDrawsFrames(const QWidget *except)
{
    if (!OnWayland())
        return false;
    // Whether it does is the compositor's answer to the toolkit's offer (xdg-decoration), which
    // only a window shown so far has had: one without a frame of the toolkit's has its own.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle() != nullptr
            && (except == nullptr || window != except->windowHandle()) && window->type() != Qt::Popup
            && window->type() != Qt::ToolTip)
            return window->frameMargins().isNull();
    return false;
}

void AddBoxTitleBar(QDialog *box, const QString &caption)
{
    if (!OnWayland() || CompositorDrawsFrames(box))
        return;
    // The toolkit drops the frameless hint beside any hint for the frame's parts.
    box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    for (QObject *child : box->children())
        if (auto *widget = qobject_cast<QWidget *>(child))
            widget->move(widget->pos() + QPoint(0, TitleHeight));
    box->setFixedSize(box->width(), box->height() + TitleHeight);
    new BoxTitleBar(box, caption);
}

// --- Which versions of the toolkit's Wayland plugin need the exit workaround -------------------
//
// qtwayland's own history, which tells where the plugin is sound:
// - 551a788f "Fix frame sync related to unprotected multithread access" (eaa7c263 on the way to
//   6.5) puts the frame callback's freeing, on both threads, under the window's frame lock,
//   which hiding a window now takes too: first in 6.4.3 and 6.5.0.
// - e4cebf9f "Destroy frame queue before display" (a76bf824 on the way to 6.6): first in 6.5.1.
// From 6.5.1 on the toolkit's own teardown runs and windows are destroyed as anywhere else.

WaylandPluginFaults FaultsOfWaylandPlugin(const QVersionNumber &version)
{
    WaylandPluginFaults faults;
    faults.FrameRace = version < QVersionNumber(6, 4, 3);
    faults.TeardownAfterDisconnect = version < QVersionNumber(6, 5, 1);
    return faults;
}

QVersionNumber VersionInLibraryName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype at = name.indexOf(QLatin1String(".so."));
    if (at < 0)
        return {};
    const QString digits = name.mid(at + 4);
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(digits, &end);
    if (end != digits.size() || version.segmentCount() < 3)
        return {};
    return version;
}

namespace {

// The toolkit's Wayland plugin, by the version of its client library as the process loaded it:
// the plugin may be older than the toolkit's core, never newer, so the core's version stands in
// for a library whose file name does not tell.
QVersionNumber WaylandPluginVersion()
{
    QVersionNumber version;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QString name = QFile::decodeName(info->dlpi_name);
            if (!QFileInfo(name).fileName().startsWith(QLatin1String("libQt6WaylandClient.so")))
                return 0;
            *static_cast<QVersionNumber *>(found) = VersionInLibraryName(QFileInfo(name).canonicalFilePath());
            return 1;
        },
        &version);
    return version.isNull() ? QVersionNumber::fromString(QLatin1String(qVersion())) : version;
}

// What the running plugin gets wrong at the end; nothing off Wayland. The library is loaded
// once the application runs on Wayland, and stays.
WaylandPluginFaults RunningPluginFaults()
{
    if (!OnWayland())
        return {};
    static const WaylandPluginFaults faults = FaultsOfWaylandPlugin(WaylandPluginVersion());
    return faults;
}

} // namespace

// --- End of the version block ----------------------------------------------------------------

void EndProgram(int exitCode, const std::function<void()> &destroyForms)
{
    const WaylandPluginFaults faults = RunningPluginFaults();
    // A window left alive needs the process to end here.
    Ending = faults.FrameRace;
    destroyForms();
    if (!faults.FrameRace && !faults.TeardownAfterDisconnect)
        return;
    std::fflush(nullptr);
#ifdef KELVORN_LEAK_CHECK
    // The check would have run at exit, which this leaves out.
    __lsan_do_leak_check();
#endif
    _exit(exitCode);
}

bool WindowOutlivesForm()
{
    return Ending;
}

void WaitForLastFrame(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (handle == nullptr || !handle->isVisible() || !RunningPluginFaults().FrameRace)
        return;
    const FrameAnswer answers(handle);
    // Not a nested event loop: one that starts after the application was told to quit returns at
    // once, and ending a session is when this wait matters most. No user input meanwhile: the
    // window is on its way out.
    const QDeadlineTimer deadline(FrameAnswerWait);
    QTimer wake;
    wake.start(FrameAnswerWait);
    // Two requests. The event thread hands the first over when the compositor answers, but while
    // it still holds the window's frame lock, which it goes on to signal: a window destroyed
    // then leaves it a destroyed mutex. The plugin takes that lock to accept the second, which so
    // comes only once the thread has let go of the window.
    for (int asked = 1; asked <= 2 && !deadline.hasExpired(); ++asked) {
        handle->requestUpdate();
        while (answers.Seen() < asked && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}
