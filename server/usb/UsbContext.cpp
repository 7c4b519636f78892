#include "usb/UsbContext.h"

#include "usb/UsbLog.h"

#include <string>

namespace Vonari {

UsbContext::~UsbContext()
{
    exit();
}

bool UsbContext::init(bool withEventThread)
{
    if (up_.load())
        return true;
    const int result = libusb_init(&context_);
    if (result != LIBUSB_SUCCESS) {
        context_ = nullptr;
        lastFault_ = UsbStatus::LibusbInit;
        usbLogError(std::string("libusb_init failed: ") + libusb_error_name(result));
        return false;
    }
    // Below level 2 libusb keeps its own defaults and its lines stay out of the log.
    const int level = usbLogLevel();
    if (level >= 2) {
        libusb_set_log_cb(context_, libusbLogBridge, LIBUSB_LOG_CB_CONTEXT);
        libusb_set_option(context_, LIBUSB_OPTION_LOG_LEVEL,
                          level >= 3 ? LIBUSB_LOG_LEVEL_DEBUG : LIBUSB_LOG_LEVEL_INFO);
    }
    up_.store(true);
    if (withEventThread) {
        eventLoopRunning_.store(true);
        eventThread_ = std::thread([this] { eventLoop(); });
    }
    usbLogDebug("libusb context up");
    return true;
}

void UsbContext::exit()
{
    if (!up_.exchange(false))
        return;
    if (eventThread_.joinable()) {
        eventLoopRunning_.store(false);
        // libusb keeps the interrupt pending until a round of event handling takes it, so the
        // loop cannot miss it between its test of eventLoopRunning_ and its wait.
        libusb_interrupt_event_handler(context_);
        eventThread_.join();
    }
    libusb_exit(context_);
    context_ = nullptr;
    usbLogDebug("libusb context down");
}

void UsbContext::eventLoop()
{
    while (eventLoopRunning_.load()) {
        timeval timeout{0, 100'000};
        const int result = libusb_handle_events_timeout_completed(context_, &timeout, nullptr);
        if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED)
            usbLogDebug(std::string("event loop: ") + libusb_error_name(result));
    }
}

} // namespace Vonari
