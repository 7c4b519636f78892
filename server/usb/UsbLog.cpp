#include "usb/UsbLog.h"

#include "base/EscapedText.h"
#include "base/Log.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "base/ThreadAnnotations.h"

#include <atomic>
#include <limits>
#include <string>
#include <unordered_map>

namespace Vonari {

namespace {

std::atomic<int> logLevel{1};

struct LineKind
{
    int minimumLevel;
    bool standardError;
    std::string_view tag;
};

constexpr int kAlways = std::numeric_limits<int>::min();
constexpr LineKind kInfoLine{1, false, ""};
constexpr LineKind kDebugLine{2, false, "debug: "};
constexpr LineKind kWarningLine{kAlways, false, "warning: "};
constexpr LineKind kErrorLine{kAlways, true, "error: "};

// A message may quote what a device said of itself (its serial number, its description as
// Windows has it from the device) or what libusb says of it: one line whatever it holds.
void printLine(const LineKind& kind, std::string_view message)
{
    std::string line;
    line.reserve(6 + kind.tag.size() + message.size());
    line.append("[usb] ").append(kind.tag);
    appendEscaped(line, message);
    logLine(kind.standardError ? LogStream::error : LogStream::output, line);
}

void printAtLevel(const LineKind& kind, std::string_view message)
{
    if (kind.minimumLevel != kAlways && usbLogLevel() < kind.minimumLevel)
        return;
    printLine(kind, message);
}

// The last message printed under each key. Held only for the lookup and the update, never
// while printing, so any other lock may be held by the caller.
struct KeyedLines
{
    Mutex mutex;
    std::unordered_map<std::string, std::string> lastMessage GUARDED_BY(mutex);
};

KeyedLines& keyedLines()
{
    static KeyedLines lines;
    return lines;
}

} // namespace

void setUsbLogLevel(int level)
{
    logLevel.store(level, std::memory_order_relaxed);
}

int usbLogLevel()
{
    return logLevel.load(std::memory_order_relaxed);
}

void usbLogInfo(std::string_view message)
{
    printAtLevel(kInfoLine, message);
}

void usbLogDebug(std::string_view message)
{
    printAtLevel(kDebugLine, message);
}

void usbLogWarning(std::string_view message)
{
    printAtLevel(kWarningLine, message);
}

void usbLogError(std::string_view message)
{
    printAtLevel(kErrorLine, message);
}

void usbLogOnce(std::string_view key, std::string_view message)
{
    {
        KeyedLines& lines = keyedLines();
        MutexLock lock(lines.mutex);
        const auto [entry, added] = lines.lastMessage.try_emplace(std::string(key), message);
        if (!added) {
            if (entry->second == message)
                return;
            entry->second.assign(message);
        }
    }
    printLine(kInfoLine, message);
}

void usbLogForget(std::string_view key)
{
    KeyedLines& lines = keyedLines();
    MutexLock lock(lines.mutex);
    lines.lastMessage.erase(std::string(key));
}

void LIBUSB_CALL libusbLogBridge(libusb_context*, enum libusb_log_level level, const char* text)
{
    if (text == nullptr)
        return;
    std::string_view trimmed(text);
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.remove_suffix(1);
    if (trimmed.empty())
        return;
    const std::string message = std::string("libusb: ").append(trimmed);
    switch (level) {
    case LIBUSB_LOG_LEVEL_ERROR:
        usbLogError(message);
        break;
    case LIBUSB_LOG_LEVEL_WARNING:
        usbLogWarning(message);
        break;
    default:
        usbLogDebug(message);
        break;
    }
}

} // namespace Vonari
