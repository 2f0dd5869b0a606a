// The reference for start-up: the least a Qt Widgets program does to show what Kelvorn shows at
// start, a window of Form1's size with one push button.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(258, 159);
    QPushButton button(QStringLiteral("Button1"), &window);
    button.setGeometry(80, 32, 75, 25);
    window.show();
    return QApplication::exec();
}
