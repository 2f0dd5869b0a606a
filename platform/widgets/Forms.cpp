// Forms, the screen, and the application object that owns them and runs the event loop.
#include "Forms.h"

#include "BoxOwner.h"
#include "BoxPlacement.h"
#include "Dialogs.h"
#include "ExceptionText.h"
#include "Executable.h"
#include "FormReader.h"
#include "MainIcon.h"
#include "ProcessStart.h"
#include "SettingsWatcher.h"
#include "TerminationSignals.h"
#include "Title.h"
#include "WindowSystem.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

TApplication *Application = nullptr;
TScreen *Screen = nullptr;

// The form's top-level window: closing it closes the form, activating it focuses the first control.
class FormWindow : public QWidget
{
public:
    explicit FormWindow(TForm *form) : FForm(form) {}
    void Detach() { FForm = nullptr; }

    // The scrolled client fills the window, with no minimum size of its own: the window may
    // be made as small as the user likes, scroll bars then reach the controls.
    void SetClient(QWidget *client) { FClient = client; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate && FForm != nullptr)
            FForm->FocusFirstControl();
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        if (FClient != nullptr)
            FClient->setGeometry(rect());
        QWidget::resizeEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        // The window stays on the screen until the form is destroyed.
        event->ignore();
        if (FForm != nullptr)
            Dispatch([this] { FForm->Close(); });
    }

private:
    TForm *FForm;
    QWidget *FClient = nullptr;
};

namespace {

// Screen readers see the form's window as a frame, not as an anonymous filler.
QAccessibleInterface *FormWindowAccessible(const QString &, QObject *object)
{
    if (auto *window = dynamic_cast<FormWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

// Catches what escapes an event outside the layer's own dispatch, so that it never unwinds
// through the toolkit.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application != nullptr)
                Application->HandleException(std::current_exception());
            return false;
        }
    }
};

// Runs what the main window waits with until it has been painted for the first time. A window
// manager reads a new window's icon before it puts the frame up, and some scale it on the way
// (fluxbox, a request a pixel: 5 ms of its time on a busy machine); handed over afterwards, the
// icon is read while the window is already on the screen. The paint happens while the exposure
// is handled, so the icon follows it from the event loop's next turn. The window's own, not the
// application's: a box that a click put up before that turn keeps having none.
// The first report box costs several milliseconds more than the next (its fonts, its glyphs,
// the style's and the placement's first use: 2.9 ms against 1.4 ms here from key to mapping);
// that is paid once the window manager has dealt with the new window, long before a person's
// first press.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, bool giveIcon) : QObject(window), FWindow(window), FGiveIcon(giveIcon)
    {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            if (FGiveIcon)
                QTimer::singleShot(0, FWindow, [window = FWindow] { window->setWindowIcon(MainIcon()); });
            QTimer::singleShot(50, FWindow, [] { PrepareMessageBox(); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *FWindow;
    bool FGiveIcon;
};

// The density the form's layout is scaled for: the window system's, in the toolkit's pixels
// before the user's scale settings, which then magnify the whole window. The toolkit divides
// its density by a screen's own factor (QT_SCREEN_SCALE_FACTORS) but not by the global one
// (QT_SCALE_FACTOR); the ratio of device to toolkit pixels is the product of both.
int ScreenPixelsPerInch(const QScreen *screen)
{
    const double global = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    const double screenFactor = screen->devicePixelRatio() / (global > 0 ? global : 1.0);
    return qRound(screen->logicalDotsPerInchY() * screenFactor);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent *Owner) : TControl(Owner), FWindow(new FormWindow(this)), FClient(new QWidget)
{
    auto *scroller = new QScrollArea(FWindow);
    // The controls are the only stops of the tab order: a scroll area takes the focus on a click
    // and on Tab, and the button would lose it, with its default frame, to an empty client area.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(FClient);
    scroller->viewport()->setBackgroundRole(QPalette::Window);
    FWindow->SetClient(scroller);
    SetWidget(FWindow);
}

TForm::~TForm()
{
    FWindow->Detach();
    // Where the program ends before the window system can take a window down, the window goes
    // with the process.
    if (TheWindowSystem().WindowOutlivesForm())
        SetWidget(nullptr);
    else
        TheWindowSystem().BeforeHide(FWindow);
}

void TForm::Create()
{
    // Prepared first, still hidden, so that the window manager's answer for its frame comes
    // while the description is read.
    TheWindowSystem().PrepareWindow(FWindow);
    ReadComponentResource(this);
}

QWidget *TForm::ClientWidget() const
{
    return FClient;
}

void TForm::Loaded()
{
    TControl::Loaded();
    const int density = Screen != nullptr ? Screen->PixelsPerInch : 96;
    // The stored font height is in the pixels of the density the form was laid out at, and is
    // scaled to the screen's; a height that already is 8 points at the screen's density is the
    // font a form gets by default, which is measured in the screen's own pixels, and stays.
    if (density != PixelsPerInch && FFont.Height != -MulDiv(8, density, 72))
        FFont.Height = MulDiv(FFont.Height, density, PixelsPerInch);
    QPalette palette = FWindow->palette();
    palette.setColor(QPalette::Window, Color.Resolve(palette));
    palette.setColor(QPalette::WindowText, FFont.Color.Resolve(palette));
    FWindow->setPalette(palette);
    FWindow->setFont(FFont.ToQFont());
}

void TForm::ScaleControlsToFont()
{
    // Once scaled, TextHeight is the measured height: a later call changes nothing.
    const int textHeight = QFontMetrics(FFont.ToQFont()).height();
    if (textHeight == TextHeight)
        return;
    for (TComponent *c : Components())
        if (auto *control = dynamic_cast<TControl *>(c))
            control->ScaleBy(textHeight, TextHeight);
    TextHeight = textHeight;
}

void TForm::CaptionChanged()
{
    FWindow->setWindowTitle(Caption());
}

void TForm::ChildBoundsChanged()
{
    // Scroll bars come up when the client area is smaller than what the controls cover.
    QSize extent(0, 0);
    for (TComponent *c : Components())
        if (auto *control = dynamic_cast<TControl *>(c); control != nullptr && control->Parent() == this) {
            const QRect r = control->BoundsRect();
            extent = extent.expandedTo(QSize(r.x() + r.width(), r.y() + r.height()));
        }
    FClient->setMinimumSize(extent);
}

void TForm::FocusFirstControl()
{
    TControl *first = nullptr;
    for (TComponent *c : Components())
        if (auto *control = dynamic_cast<TControl *>(c);
            control != nullptr && control->Widget()->focusPolicy() & Qt::TabFocus
            && (first == nullptr || control->TabOrder() < first->TabOrder()))
            first = control;
    if (first != nullptr)
        first->Widget()->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm::Show(TShowCommand command)
{
    TheWindowSystem().ShowForm(FWindow, DevicePixels(BoundsRect(), FWindow), command,
                               Application != nullptr ? Application->Title() : Caption());
    // The form's own place and size do not depend on its font, so the window goes up first.
    // Measuring the font means matching it and loading it, several milliseconds that the first
    // paint would wait for anyway; no event is handled before the controls are scaled, so that
    // paint already shows them in place.
    ScaleControlsToFont();
}

void TForm::Close()
{
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
    else
        FWindow->hide();
}

const TClassInfo &TForm::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{QStringLiteral("TForm"), &TControl::StaticClassInfo()}
                                       .Property("Color", &TForm::Color, &TColor::FromValue)
                                       .Property("Font", &TForm::FFont)
                                       .Property("PixelsPerInch", &TForm::PixelsPerInch, IntegerIn(1, 32767))
                                       .Property("TextHeight", &TForm::TextHeight, IntegerIn(1, 32767));
    return info;
}

// ---------------------------------------------------------------------------------------------

TApplication::TApplication(int &argc, char **argv, TShowCommand showCommand)
    : TComponent(nullptr), FShowCommand(showCommand)
{
    // Taken first, so that a change the system makes while the toolkit starts is one the listener
    // sees as a change.
    const AnnouncedLocale systemLocale = SystemLocale();
    PrepareToolkitEnvironment();
    FTitle = TitleFromExeName(ExecutablePath(argc > 0 ? argv[0] : nullptr));
    DeferTerminationSignals();
    FQApplication = std::make_unique<GuardedApplication>(argc, argv);
    // Chosen as soon as the platform is known, so that it sees every key from the start.
    TheWindowSystem();
    // The toolkit takes the window class from this: task bars that group by class show the title.
    // An empty title would give the class the executable's name, which begins with a '.', the
    // separator of X resource names; the built name matches the desktop entry's window class.
    QCoreApplication::setApplicationName(FTitle.isEmpty() ? QString::fromLatin1(BuiltName) : FTitle);
    // The Wayland app id: compositors find the desktop entry, and its icon, by it. (X11 keeps
    // the window class above, which the entry's StartupWMClass names.)
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopEntryName));
    QApplication::setQuitOnLastWindowClosed(false);
    // A window's native handle, asked for while it has a parent (a message box's, to learn its
    // frame), would otherwise make the parent's children native: an X window over the client.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QAccessible::installFactory(FormWindowAccessible);

    Application = this;
    ApplicationHandleException = [this](std::exception_ptr e) { HandleException(std::move(e)); };
    FScreen.PixelsPerInch = ScreenPixelsPerInch(QGuiApplication::primaryScreen());
    Screen = &FScreen;
    ApplicationBoxOwner = BoxOwner{FTitle, [this] { return FScreen.PixelsPerInch; },
                                   [this] { return FMainForm != nullptr ? FMainForm->Widget() : nullptr; }};
    GetFormatSettings();
    // Listening costs a bus connection and a thread; made in the first turn of the event loop it
    // still holds up the window's first showing, so it waits a moment longer.
    QTimer::singleShot(100, FQApplication.get(),
                       [app = FQApplication.get(), systemLocale] { new SettingsWatcher(app, systemLocale); });
    OnTerminationSignal(FQApplication.get(), [this] { Terminate(); });
}

TApplication::~TApplication()
{
    // The forms go while the toolkit still runs.
    DestroyComponents();
    ApplicationHandleException = nullptr;
    ApplicationBoxOwner.reset();
    Application = nullptr;
    Screen = nullptr;
}

void TApplication::Run()
{
    // Told to end before it ran: the main form never shows.
    if (FMainForm == nullptr || TerminationRequested())
        return;
    // A window that starts minimised is seen only as its icon, which it needs from the start.
    QWidget *window = FMainForm->Widget();
    const bool iconFirst = FShowCommand == TShowCommand::Minimized || window->windowHandle() == nullptr;
    if (iconFirst)
        window->setWindowIcon(MainIcon());
    if (window->windowHandle() != nullptr)
        new AfterFirstPaint(window, !iconFirst);
    FMainForm->Show(FShowCommand);
    QApplication::exec();
}

void TApplication::Terminate()
{
    QCoreApplication::exit(0);
    // Closing the windows and the toolkit can wait for good on a display that has stopped.
    WatchTheEnd();
}

void TApplication::HandleException(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(std::move(exception));
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception(QStringLiteral("Unknown exception")));
    }
}

void TApplication::ShowException(const std::exception &exception)
{
    const auto *e = dynamic_cast<const Exception *>(&exception);
    const String message = e != nullptr ? e->Message() : QString::fromLocal8Bit(exception.what());
    MessageBox(ExceptionBoxText(message), FTitle, TMessageIcon::Stop);
}
