// The two small files the display policy keeps, "panel-mode.txt" and "display-scale.txt", as
// their parsers read them: the input is a file's bytes. A record that parses must hold what the
// readers promise (a size, a scale above 0, a device without white space and no longer than a
// read), and written back in its own format it must read the same, bar the bytes above 127
// that writing makes '?'.

#include "windows/DataFiles.h"
#include "windows/PanelMode.h"
#include "windows/ScaleRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vonari {
namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkDevice(const WideString& device)
{
    check(device.size() <= kSmallFileBytes);
    for (const WideChar c : device)
        check(c != u' ' && (c < u'\t' || c > u'\r') && c != 0);
}

// Bytes above 127 come back as '?'.
WideString asWritten(const WideString& device)
{
    return widenAscii(narrowToAscii(device));
}

void checkPanelMode(std::string_view text)
{
    PanelMode mode;
    if (!parsePanelMode(text, mode))
        return;
    check(mode.width > 0 && mode.height > 0);
    checkDevice(mode.device);
    const std::string written = std::to_string(mode.width) + " " + std::to_string(mode.height) +
                                " " + std::to_string(mode.scale) + "\n" +
                                narrowToAscii(mode.device) + "\n";
    PanelMode again;
    check(parsePanelMode(written, again));
    check(again.width == mode.width && again.height == mode.height &&
          again.scale == mode.scale && again.device == asWritten(mode.device));
}

void checkScaleRecord(std::string_view text)
{
    ScaleRecord record;
    if (!parseScaleRecord(text, record))
        return;
    check(record.scale > 0 && !record.device.empty());
    checkDevice(record.device);
    const std::string written = std::to_string(record.scale) + "\n" +
                                std::to_string(record.writtenAt) + "\n" +
                                narrowToAscii(record.device) + "\n";
    ScaleRecord again;
    check(parseScaleRecord(written, again));
    check(again.scale == record.scale && again.writtenAt == record.writtenAt &&
          again.device == asWritten(record.device));
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No more than one read of a file gives.
    const std::string_view text(reinterpret_cast<const char*>(data),
                                size < Vonari::kSmallFileBytes ? size : Vonari::kSmallFileBytes);
    Vonari::checkPanelMode(text);
    Vonari::checkScaleRecord(text);
    return 0;
}
