#pragma once

#include "usb/UsbStatus.h"

#include <libusb.h>

#include <atomic>
#include <thread>

namespace Vonari {

// Owns one libusb context and, when asked for, the thread that runs its events: every
// asynchronous transfer completion of the context runs on that thread. It can be brought up
// again after exit, which is how libusb is rebuilt after a fault. init and exit are called from
// one thread at a time, never from the event thread itself.
class UsbContext
{
public:
    UsbContext() = default;
    ~UsbContext();

    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    // True at once while up. Reads the "[usb]" log level to decide libusb's own logging.
    bool init(bool withEventThread);
    // Stops and joins the event thread, then frees the context.
    void exit();

    libusb_context* get() const { return context_; }
    // LibusbInit once libusb_init has failed; never cleared.
    UsbStatus::Fault lastFault() const { return lastFault_; }

private:
    void eventLoop();

    libusb_context* context_ = nullptr;
    std::thread eventThread_;
    std::atomic<bool> up_{false};
    std::atomic<bool> eventLoopRunning_{false};
    UsbStatus::Fault lastFault_ = UsbStatus::NoFault;
};

} // namespace Vonari
