#pragma once

#include <cstdint>
#include <string>

namespace Vonari {

// The virtual display the tray (or the server's orientation fallback) asks for.
struct DisplayRequest
{
    // The asker's id, carried back in the state and never interpreted by the policy.
    uint64_t requestId = 0;
    // Who asked (UTF-8), for tracing only.
    std::string origin;
    bool enabled = false;
    // Logical size in pixels.
    int32_t width = 1584;
    int32_t height = 1184;
    // High density: the monitor's backing size is twice the logical width and height.
    bool hidpi = false;
    // True: a clone of the PC's desktop; false: a separate display extending it.
    bool mirror = true;
    // Desktop scale in percent.
    int32_t scale = 150;

    friend bool operator==(const DisplayRequest&, const DisplayRequest&) = default;
};

} // namespace Vonari
