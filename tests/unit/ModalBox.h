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

// What a test saw of a box.
struct SeenBox
{
    bool Shown = false;
    QString Caption, Text;
    QStringList Buttons;
    bool HasIcon = false;
    bool DefaultIsOk = false;
    bool OpenAfterAction = false;
    QPointer<QTimer> Watch;

    // For a test that expects no box: stops watching for one.
    void StopWatching() { delete Watch.data(); }
};

// Runs action on the next modal box once it is up, records what it shows, and closes the box
// should action have left it open, so that no test can hang on it.
inline std::shared_ptr<SeenBox> OnNextModalBox(std::function<void(QDialog *)> action = {})
{
    auto seen = std::make_shared<SeenBox>();
    auto *timer = new QTimer;
    seen->Watch = timer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, action = std::move(action)] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        seen->Shown = true;
        seen->Caption = box->windowTitle();
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->pixmap().isNull())
                seen->Text = label->text();
            else
                seen->HasIcon = true;
        }
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            seen->Buttons << button->text();
            seen->DefaultIsOk = seen->DefaultIsOk || (button->isDefault() && button->text() == QLatin1String("OK"));
        }
        if (action)
            action(box);
        seen->OpenAfterAction = box->isVisible();
        if (box->isVisible())
            box->reject();
    });
    timer->start();
    return seen;
}

// A key as the user types it: to the widget that has the focus in the box.
inline void TypeKey(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = window->focusWidget() != nullptr ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}
