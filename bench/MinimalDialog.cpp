// The reference for a press: the least a Qt Widgets program does to show what Kelvorn shows on
// one, a window of Form1's size with one push button that opens, on Enter, a modal dialog with a
// line of text and an OK button.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class Window : public QWidget
{
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Return) {
            QWidget::keyPressEvent(event);
            return;
        }
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Kelvorn"));
        QLabel text(QStringLiteral("00:00:00.000"), &dialog);
        text.setGeometry(12, 12, 80, 13);
        QPushButton ok(QStringLiteral("OK"), &dialog);
        ok.setDefault(true);
        ok.setGeometry(70, 37, 75, 23);
        QObject::connect(&ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.setFixedSize(215, 72);
        dialog.exec();
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(258, 159);
    QPushButton button(QStringLiteral("Button1"), &window);
    button.setGeometry(80, 32, 75, 25);
    button.setFocusPolicy(Qt::NoFocus);
    window.show();
    return QApplication::exec();
}
