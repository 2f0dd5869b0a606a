// Reaching a modal box from inside its own event loop, on the offscreen platform.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Watches for the next modal box from its making until it goes: runs action on the box once it
// is up, records what it shows, and closes the box should action have left it open, so that no
// test can hang on a box, nor a watcher outlive its test and catch the next test's box. In a
// test a box watched for must come: one that never does fails the test, so that checks made in
// the action or on the box's absence cannot pass for want of a box.
class ModalBoxWatch
{
public:
    enum class Expect { Box, NoBoxNeeded };

    explicit ModalBoxWatch(std::function<void(QDialog *)> action, Expect expect = Expect::Box)
        : FAction(std::move(action)), FExpect(expect)
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
        FTimer.start();
    }
    ~ModalBoxWatch()
    {
        // Outside a test (a benchmark) the caller reads Shown itself; a test that failed already
        // has said why.
        if (!Shown && FExpect == Expect::Box && QTest::currentTestFunction() != nullptr && !QTest::currentTestFailed())
            QTest::qFail("the modal box watched for never came up", __FILE__, __LINE__);
    }
    ModalBoxWatch(const ModalBoxWatch &) = delete;
    ModalBoxWatch &operator=(const ModalBoxWatch &) = delete;

    // What the test saw of the box.
    bool Shown = false;
    QString Caption, Text;
    QStringList Buttons;
    bool HasIcon = false;
    bool DefaultIsOk = false;
    bool OpenAfterAction = false;

private:
    const std::function<void(QDialog *)> FAction;
    const Expect FExpect;
    QTimer FTimer;

    void Check()
    {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        FTimer.stop();
        Shown = true;
        Caption = box->windowTitle();
        for (QLabel *label : box->findChildren<QLabel *>()) {
            // The box's text draws itself, named for screen readers; a plain label shows its own.
            if (label->pixmap().isNull())
                Text = label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
            else
                HasIcon = true;
        }
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            Buttons << button->text();
            DefaultIsOk = DefaultIsOk || (button->isDefault() && button->text() == QLatin1String("OK"));
        }
        if (FAction)
            FAction(box);
        OpenAfterAction = box->isVisible();
        if (box->isVisible())
            box->reject();
    }
};

// A watch for the next modal box, to be held for as long as the box may come.
[[nodiscard]] inline std::unique_ptr<ModalBoxWatch> OnNextModalBox(std::function<void(QDialog *)> action = {})
{
    return std::make_unique<ModalBoxWatch>(std::move(action));
}

// A watch for a box that should not come: it records and closes one that does.
[[nodiscard]] inline std::unique_ptr<ModalBoxWatch> OnUnexpectedModalBox()
{
    return std::make_unique<ModalBoxWatch>(nullptr, ModalBoxWatch::Expect::NoBoxNeeded);
}

// A key as the user types it: to the widget that has the focus in the box.
inline void TypeKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}
