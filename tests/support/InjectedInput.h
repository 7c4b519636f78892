#pragma once

#include <sim/Input.h>
#include <winuser.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace Vonari {

// One record that reached the simulated machine through SendInput, with the fields the
// injector sets, and its call numbered from 1 within what a test reads, so that grouping into
// calls shows. Key records leave the mouse fields 0, mouse records the key fields.
struct InjectedRecord
{
    unsigned call;
    DWORD type;
    WORD vk;
    WORD scan;
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD flags;

    bool operator==(const InjectedRecord&) const = default;
};

inline InjectedRecord keyRecord(unsigned call, WORD vk, WORD scan, DWORD flags)
{
    return {call, INPUT_KEYBOARD, vk, scan, 0, 0, 0, flags};
}

inline InjectedRecord unicodeRecord(unsigned call, WORD unit, bool up)
{
    return keyRecord(call, 0, unit, KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0));
}

inline InjectedRecord mouseRecord(unsigned call, LONG dx, LONG dy, DWORD mouseData, DWORD flags)
{
    return {call, INPUT_MOUSE, 0, 0, dx, dy, mouseData, flags};
}

inline void PrintTo(const InjectedRecord& r, std::ostream* out)
{
    *out << "{call " << r.call << (r.type == INPUT_KEYBOARD ? " key" : " mouse") << std::hex
         << " vk 0x" << r.vk << " scan 0x" << r.scan << " flags 0x" << r.flags << std::dec
         << " dx " << r.dx << " dy " << r.dy << " data " << int32_t(r.mouseData) << "}";
}

// What SendInput took since the last call, emptying the machine's log; time and extra
// information, which the injector always leaves 0, must be 0.
inline std::vector<InjectedRecord> takeInjected()
{
    std::vector<InjectedRecord> records;
    unsigned lastCall = 0;
    unsigned call = 0;
    for (const sim::InjectedInput& injected : sim::injectedInputs()) {
        if (injected.call != lastCall) {
            lastCall = injected.call;
            ++call;
        }
        const INPUT& in = injected.input;
        if (in.type == INPUT_KEYBOARD) {
            records.push_back(keyRecord(call, in.ki.wVk, in.ki.wScan,
                                        in.ki.time | DWORD(in.ki.dwExtraInfo) | in.ki.dwFlags));
        } else {
            records.push_back(mouseRecord(call, in.mi.dx, in.mi.dy, in.mi.mouseData,
                                          in.mi.time | DWORD(in.mi.dwExtraInfo) | in.mi.dwFlags));
        }
    }
    sim::clearInjectedInputs();
    return records;
}

} // namespace Vonari
