#include "usb/UsbLinkListener.h"

#include "base/Clock.h"
#include "base/MutexLock.h"
#include "usb/UsbAoaHost.h"
#include "usb/UsbLink.h"
#include "usb/UsbLog.h"
#include "usb/UsbSessionManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

namespace Vonari {

UsbLinkListener::UsbLinkListener(Clock& clock, QObject* parent)
    : UsbLinkListener(std::make_unique<UsbAoaHost>(clock, clock), clock, parent)
{
}

UsbLinkListener::UsbLinkListener(std::unique_ptr<UsbAoaHost> host, Clock& clock,
                                 QObject* parent)
    : ILinkListener(parent)
    , clock_(clock)
    , host_(std::move(host))
    , watchdog_(clock.createTimer(this, Timer::Shots::Repeat, [this] { watchdogStep(); }))
{
    installHostHandlers();
}

UsbLinkListener::~UsbLinkListener()
{
    close();
    host_.reset();
}

void UsbLinkListener::installHostHandlers()
{
    // The host's worker must not wait for the main thread: each report is only posted.
    host_->setOnPipe([this](std::shared_ptr<UsbAoaPipe> pipe) {
        QMetaObject::invokeMethod(
            this, [this, pipe = std::move(pipe)] { onPipeReady(pipe); }, Qt::QueuedConnection);
    });
    host_->setOnPipeLost([this] {
        QMetaObject::invokeMethod(this, [this] { dropSession(); }, Qt::QueuedConnection);
    });
    // The status is the tray's, whose relay runs on the main thread, wherever the listener
    // lives; the listener is deleted there too.
    host_->setOnStatus([this](const UsbStatus& status) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [listener = QPointer<UsbLinkListener>(this), status] {
                if (listener)
                    emit listener->usbStatusChanged(status);
            },
            Qt::QueuedConnection);
    });
}

bool UsbLinkListener::listen(uint16_t)
{
    if (host_->isRunning())
        return true;
    if (!host_->start()) {
        errorText_ = QString::fromStdString(usbFaultMessage(host_->status().fault));
        return false;
    }
    watchdog_->start(kWatchdogInterval);
    usbLogInfo("listening for USB accessory connections");
    return true;
}

void UsbLinkListener::close()
{
    watchdog_->stop();
    host_->stop();
    dropSession();
}

bool UsbLinkListener::isListening() const
{
    return host_->isRunning();
}

QString UsbLinkListener::errorString() const
{
    return errorText_;
}

ILink* UsbLinkListener::nextPendingConnection()
{
    MutexLock lock(mutex_);
    return pending_.isEmpty() ? nullptr : pending_.takeFirst();
}

UsbStatus UsbLinkListener::status() const
{
    return host_->status();
}

void UsbLinkListener::onPipeReady(std::shared_ptr<IUsbPipe> pipe)
{
    dropSession();
    UsbSessionManager::Reports reports;
    reports.linkCreated = [this](UsbLink* link) { onLinkCreated(link); };
    reports.linkClosed = [this](UsbLink* link) { onLinkClosed(link); };
    // The host's release is safe from any thread; it looks for the tablet again.
    reports.pipeClosed = [this] { host_->requestRelease(); };
    auto manager = std::make_unique<UsbSessionManager>(std::move(pipe), std::move(reports),
                                                        clock_);
    if (!manager->start()) {
        usbLogError("could not start the USB session manager");
        manager.reset();
        host_->requestRelease();
        return;
    }
    MutexLock lock(mutex_);
    manager_ = std::move(manager);
}

// The pending list changes here, on the USB thread, rather than in a posted call: a link
// posted to a listener that is gone before the call runs would never be freed.
void UsbLinkListener::onLinkCreated(UsbLink* link)
{
    {
        MutexLock lock(mutex_);
        pending_.append(link);
    }
    QMetaObject::invokeMethod(this, [this] { emit newConnection(); }, Qt::QueuedConnection);
}

void UsbLinkListener::onLinkClosed(UsbLink* link)
{
    MutexLock lock(mutex_);
    const qsizetype index = pending_.indexOf(link);
    // A link the server took is its session's, which ends on the closed state. One still
    // open at the same address is a newer link, made after the old one was taken and freed.
    if (index < 0 || link->isConnected())
        return;
    pending_.removeAt(index);
    delete link;
}

void UsbLinkListener::dropSession()
{
    std::unique_ptr<UsbSessionManager> manager;
    QList<UsbLink*> untaken;
    {
        MutexLock lock(mutex_);
        manager = std::move(manager_);
        untaken.swap(pending_);
    }
    // An open link's going ends its session with a Goodbye; the manager's stop ends one that
    // opened meanwhile, and with it that link.
    qDeleteAll(untaken);
    manager.reset();
}

void UsbLinkListener::watchdogStep()
{
    UsbSessionManager* manager = nullptr;
    {
        MutexLock lock(mutex_);
        manager = manager_.get();
    }
    if (manager != nullptr)
        manager->tick();
}

} // namespace Vonari
