/*
 * Collects what a listener emits for as long as the recorder lives, so a test can compare the
 * whole sequence afterwards. The constructor subscribes and the destructor unsubscribes.
 */
#pragma once

#include "usb/UsbLinkListener.h"
#include "usb/UsbStatus.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <vector>

namespace Vonari {

// What a USB listener relayed as usbStatusChanged, in the order it came, and whether every one
// came on the main thread.
class UsbStatusRecorder
{
public:
    explicit UsbStatusRecorder(UsbLinkListener& listener)
        : connection_(QObject::connect(&listener, &UsbLinkListener::usbStatusChanged,
                                       [this](const UsbStatus& status) {
                                           // Without a context object in the connect call, this
                                           // runs directly in the emitting thread, so
                                           // currentThread names the emitter's thread. One
                                           // emission elsewhere leaves onMainThread false for
                                           // good.
                                           statuses.push_back(status);
                                           onMainThread = onMainThread
                                               && QThread::currentThread() == qApp->thread();
                                       }))
    {
    }
    ~UsbStatusRecorder() { QObject::disconnect(connection_); }

    UsbStatusRecorder(const UsbStatusRecorder&) = delete;
    UsbStatusRecorder& operator=(const UsbStatusRecorder&) = delete;

    std::vector<int32_t> states() const
    {
        std::vector<int32_t> seen;
        for (const UsbStatus& status : statuses)
            seen.push_back(status.state);
        return seen;
    }

    std::vector<UsbStatus> statuses;
    bool onMainThread = true;

private:
    // Declared last, so the vector and the flag are initialised before the constructor connects a
    // lambda that writes to them.
    QMetaObject::Connection connection_;
};

} // namespace Vonari
