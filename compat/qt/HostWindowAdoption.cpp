// Makes every native window Qt creates a window of the simulated machine, for as long as Qt
// keeps it: Qt announces both ends of a native window's life to the window itself, and an
// application-wide filter sees those announcements for every window of the GUI thread.

#include <QCoreApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <sim/HostWindows.h>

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

void installAdoption()
{
    QCoreApplication* application = QCoreApplication::instance();
    auto* adoption = new Adoption;
    adoption->setParent(application);
    application->installEventFilter(adoption);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAdoption)
