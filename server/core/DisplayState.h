#pragma once

#include <cstdint>
#include <string>

namespace Vonari {

// The virtual display's current condition as the policy publishes it. A default-constructed
// state is the reset state: everything zero, false or empty except settled.
struct DisplayState
{
    // Filled in by the server's own copy; the policy leaves requestId 0 and settled true.
    uint64_t requestId = 0;
    bool settled = true;
    bool enabled = false;
    // Logical desktop size of the virtual display (halved when hidpi).
    int32_t width = 0;
    int32_t height = 0;
    bool hidpi = false;
    bool mirror = false;
    // Desktop scale in percent.
    int32_t scale = 0;
    // The operating system's target id of the virtual monitor.
    uint32_t targetId = 0;
    // Target id of the primary display's path; 0 when there is none.
    uint32_t primaryTargetId = 0;
    // Never set on Windows; they give the state and its IPC line their full width.
    uint64_t extraId1 = 0;
    uint64_t extraId2 = 0;
    int32_t extraInt1 = 0;
    int32_t extraInt2 = 0;
    double extraReal1 = 0.0;
    double extraReal2 = 0.0;
    int32_t extraInt3 = 0;
    int32_t extraInt4 = 0;
    bool extraFlag = false;
    std::string extraText1;
    std::string extraText2;
    std::string extraText3;
    // The virtual display stands in for the PC's own screen.
    bool standin = false;

    friend bool operator==(const DisplayState&, const DisplayState&) = default;
};

} // namespace Vonari
