#pragma once

#include "base/Mutex.h"
#include "links/ILinkListener.h"
#include "usb/UsbStatus.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace Vonari {

class Clock;
class IUsbPipe;
class Timer;
class UsbAoaHost;
class UsbLink;
class UsbSessionManager;

// The server's listener on the USB cable: its accessory host finds and opens the tablet, each
// pipe the host hands over gets a session manager speaking the cable's framing, and each client
// session the tablet opens there waits here as a UsbLink until the server takes it. The host's
// progress goes on as usbStatusChanged.
//
// Lives on the thread the server gives its listeners. The host's reports (pipes, their loss)
// are re-posted to it, so the manager is made, ticked and dropped there alone; statuses go to
// the main thread, as usbStatusChanged. The manager's link reports change only the pending
// links, under the mutex, on the USB thread that made them.
class UsbLinkListener final : public ILinkListener
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWatchdogInterval{1000};

    // With the accessory host on clock, its arrival poller included, which also times the
    // cable sessions and runs the watchdog's timer.
    explicit UsbLinkListener(Clock& clock, QObject* parent = nullptr);
    // With a host made elsewhere, not yet started.
    UsbLinkListener(std::unique_ptr<UsbAoaHost> host, Clock& clock, QObject* parent = nullptr);
    // As close.
    ~UsbLinkListener() override;

    // Starts the host; the port means nothing on the cable. False, with the fault's text in
    // errorString, when libusb cannot start.
    bool listen(uint16_t port) override;
    // Stops the host, then ends the cable session and drops the links nobody took.
    void close() override;
    bool isListening() const override;
    bool usesPort() const override { return true; }
    QString errorString() const override;
    ILink* nextPendingConnection() override EXCLUDES(mutex_);

    // The host's status now, for the tray's question.
    UsbStatus status() const;

    // The listener's thread: the cable session moves to a new pipe, unstarted, and the session
    // on the old one ends first. The host's pipes come here.
    void onPipeReady(std::shared_ptr<IUsbPipe> pipe) EXCLUDES(mutex_);

signals:
    void usbStatusChanged(UsbStatus status);

private:
    void installHostHandlers();
    // The manager's reports, on whichever USB thread made them.
    void onLinkCreated(UsbLink* link) EXCLUDES(mutex_);
    void onLinkClosed(UsbLink* link) EXCLUDES(mutex_);
    void dropSession() EXCLUDES(mutex_);
    void watchdogStep() EXCLUDES(mutex_);

    Clock& clock_;
    std::unique_ptr<UsbAoaHost> host_;
    // Set and reset on the listener's thread.
    std::unique_ptr<UsbSessionManager> manager_ GUARDED_BY(mutex_);
    const std::unique_ptr<Timer> watchdog_;
    QList<UsbLink*> pending_ GUARDED_BY(mutex_); // owned until taken
    QString errorText_;
    mutable Mutex mutex_;
};

} // namespace Vonari
