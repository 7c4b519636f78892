#pragma once

#include "support/LogCapture.h"
#include "usb/UsbLog.h"

#include <string>

namespace Vonari {

// Sets the process-wide "[usb]" log level for one test and puts the old one back.
class UsbLogLevelScope
{
public:
    explicit UsbLogLevelScope(int level)
        : saved_(usbLogLevel())
    {
        setUsbLogLevel(level);
    }
    ~UsbLogLevelScope() { setUsbLogLevel(saved_); }

    UsbLogLevelScope(const UsbLogLevelScope&) = delete;
    UsbLogLevelScope& operator=(const UsbLogLevelScope&) = delete;

private:
    int saved_;
};

struct CapturedStreams
{
    std::string out;
    std::string err;
};

// What the work printed on standard output and standard error, whichever thread printed it.
template <typename Work>
CapturedStreams captureStreams(Work work)
{
    LogCapture console;
    work();
    return {console.output(), console.errors()};
}

} // namespace Vonari
