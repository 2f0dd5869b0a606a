// Forms, the screen, and the application object that owns them and runs the event loop.
#pragma once

#include "Controls.h"
#include "Graphics.h"
#include "ShowCommand.h"

#include <memory>

class QApplication;
class FormWindow;

class TForm : public TControl
{
    PUBLISHED_CLASS
public:
    explicit TForm(TComponent *Owner);
    ~TForm() override;

    // The form's own construction: reads its class's stored description. Raises on a bad one.
    void Create();
    // Places the window's outer frame at the stored place and size, and shows it; the controls
    // are scaled to the form's font by then, before the window is first painted.
    void Show(TShowCommand command = TShowCommand::Normal);
    void Close();

    QWidget *ClientWidget() const override;
    TFont &Font() { return FFont; }
    TColor Color{QPalette::Button, {}};
    int PixelsPerInch = 96;
    int TextHeight = 13;

protected:
    void Loaded() override;
    void CaptionChanged() override;
    void ChildBoundsChanged() override;

private:
    friend class FormWindow;
    FormWindow *FWindow;
    QWidget *FClient;
    TFont FFont;

    void ScaleControlsToFont();
    void FocusFirstControl();
};

// The screen's pixel density, read when the application starts.
struct TScreen
{
    int PixelsPerInch = 96;
};
extern TScreen *Screen;

class TApplication : public TComponent
{
public:
    // Starts the toolkit; argc and argv lose the arguments the toolkit takes.
    TApplication(int &argc, char **argv, TShowCommand showCommand = TShowCommand::Normal);
    ~TApplication() override;

    void Initialize() {}

    // Makes a form owned by the application, stored in Reference before its construction runs
    // and reset to null when that fails. The first form made is the main form.
    template <class T>
    void CreateForm(T *&Reference)
    {
        auto *form = new T(this);
        Reference = form;
        try {
            form->Create();
        } catch (...) {
            Reference = nullptr;
            delete form;
            throw;
        }
        if (FMainForm == nullptr)
            FMainForm = form;
    }

    // Shows the main form and handles events until the application is told to end.
    void Run();
    void Terminate();

    const String &Title() const { return FTitle; }
    TForm *MainForm() const { return FMainForm; }

    // What becomes of an exception escaping a handler: EAbort vanishes, others are shown.
    void HandleException(std::exception_ptr exception);
    void ShowException(const std::exception &exception);

private:
    std::unique_ptr<QApplication> FQApplication;
    String FTitle;
    TForm *FMainForm = nullptr;
    TShowCommand FShowCommand;
    TScreen FScreen;
};

extern TApplication *Application;
