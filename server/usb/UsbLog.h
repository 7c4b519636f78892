#pragma once

#include <libusb.h>

#include <string_view>

namespace Vonari {

// The "[usb]" log's detail: 0 faults only, 1 state changes, 2 every transfer and libusb's own
// log, 3 and above libusb's debug lines too. Set once at start-up, before any USB object exists;
// 1 until then.
void setUsbLogLevel(int level);
// Callers test it before building bulky text that the level would not print.
int usbLogLevel();

// One line each, flushed: info and debug on standard output from levels 1 and 2, warnings on
// standard output and errors on standard error at every level.
void usbLogInfo(std::string_view message);
void usbLogDebug(std::string_view message);
void usbLogWarning(std::string_view message);
void usbLogError(std::string_view message);

// Prints the message (as usbLogInfo would, at every level) only when it differs from the last
// one printed under the key, so that a condition that persists across retries shows once.
void usbLogOnce(std::string_view key, std::string_view message);
// The next usbLogOnce under the key prints whatever it is given.
void usbLogForget(std::string_view key);

// libusb's log callback: feeds its messages into this log, errors as errors, warnings as
// warnings, everything else as debug lines.
void LIBUSB_CALL libusbLogBridge(libusb_context* context, enum libusb_log_level level,
                                 const char* text);

} // namespace Vonari
