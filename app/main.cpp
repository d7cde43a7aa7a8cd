// Vantrel entry point: start-up steps, the main window, the message loop, shut-down.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantrel"));
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}
