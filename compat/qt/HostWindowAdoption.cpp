// Makes every native window Qt creates a window of the simulated machine, for as long as Qt
// keeps it: Qt announces both ends of a native window's life to the window itself, and an
// application-wide filter sees those announcements for every window of the GUI thread. Their
// rectangles are the ones Qt's window system reports (read on the GUI thread, as Qt wants).

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <sim/HostWindows.h>

#include <cmath>

namespace {

class Adoption : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::PlatformSurface || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const HWND handle = reinterpret_cast<HWND>(window->winId());
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated)
            sim::adoptHostWindow(handle, sim::kQtFramelessStyle);
        else
            sim::dropHostWindow(handle);
        return false;
    }
};

LONG devicePixels(int logical, qreal ratio)
{
    return LONG(std::lround(logical * ratio));
}

bool hostWindowRects(HWND handle, RECT& whole, RECT& client)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        // handle() first: winId would make a native window for one that has none.
        if (window->handle() == nullptr || reinterpret_cast<HWND>(window->winId()) != handle)
            continue;
        const qreal ratio = window->devicePixelRatio();
        const QRect frame = window->frameGeometry();
        whole = {devicePixels(frame.left(), ratio), devicePixels(frame.top(), ratio),
                 devicePixels(frame.left() + frame.width(), ratio),
                 devicePixels(frame.top() + frame.height(), ratio)};
        client = {0, 0, devicePixels(window->width(), ratio), devicePixels(window->height(), ratio)};
        return true;
    }
    return false;
}

void installAdoption()
{
    sim::setHostWindowRects(&hostWindowRects);
    QCoreApplication* application = QCoreApplication::instance();
    auto* adoption = new Adoption;
    adoption->setParent(application);
    application->installEventFilter(adoption);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAdoption)
