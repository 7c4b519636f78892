// The least a Qt Quick program does: its application, one window with one rectangle, shown
// until its first frame is on the screen, then the end. What the tray's start is measured
// against.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQuickWindow window;
    window.resize(320, 200);
    window.setColor(Qt::darkCyan);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return QGuiApplication::exec();
}
