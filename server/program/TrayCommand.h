#pragma once

#include "core/CaptureTarget.h"
#include "core/DisplayRequest.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace Vonari {

// One command of the tray, as read from its line; what the server does with it is the IPC
// host's business.
struct TrayCommand
{
    enum class Kind {
        Stop,
        Display,
        DisplayQuery,
        UsbQuery,
        Backlight,
        Warmth,
        CaptureDisplay,
        CaptureResize,
        SetupCap,
        SetupRetryCap,
        SetupNetwork,
        SetupDirect,
    };

    Kind kind = Kind::Stop;
    DisplayRequest display; // Display
    int32_t level = 0;      // Backlight and Warmth, already within 0..100
    CaptureTarget target;   // CaptureDisplay
    int32_t width = 0;      // CaptureResize, both within 1..kLongestFrameSide
    int32_t height = 0;

    friend bool operator==(const TrayCommand&, const TrayCommand&) = default;
};

// One line from the tray, with or without its line end: none for a line that matches no
// command or lacks the fields its command needs, and none, after one line on standard error,
// for a size no display or frame can carry.
std::optional<TrayCommand> readTrayCommand(QByteArrayView line);

} // namespace Vonari
