// A client's input events into one connection's injector over the simulated machine: the first
// byte's low bit turns sticky modifiers on, then each event is a kind byte and its arguments,
// little-endian: key (keysym u32, down u8), move (x i16, y i16), button (button u8, down u8,
// x i16, y i16), wheel (amount i32, flags u8: vertical, fine), scale (a u8 index into a table
// with 0 and NaN), mapping (left, top, right, bottom i16). After releaseAll nothing may stay
// down on the machine.

#include "FuzzInput.h"

#include "base/Clock.h"
#include "support/SimDisplay.h"

#include "windows/WinInput.h"

#include <sim/Input.h>
#include <sim/Machine.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Vonari {
namespace {

constexpr double kScales[] = {1.0, 0.5, 2.0, 1.5, 0.0, -1.0, NAN, INFINITY};

uint32_t takeU32(FuzzInput& input)
{
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= uint32_t(input.take()) << shift;
    return value;
}

int16_t takeI16(FuzzInput& input)
{
    const uint16_t low = input.take();
    return int16_t(low | uint16_t(input.take()) << 8);
}

void addDisplays()
{
    addSimDisplay(0, 0, 1920, 1080, true);
    addSimDisplay(-1280, -200, 1280, 1024, false);
}

void run(FuzzInput& bytes)
{
    WinInput input(bytes.take() & 1, Clock::steady());
    while (!bytes.rest().empty()) {
        switch (bytes.take() % 6) {
        case 0: {
            const uint32_t keysym = takeU32(bytes);
            input.key(keysym, bytes.take() & 1);
            break;
        }
        case 1: {
            const int16_t x = takeI16(bytes);
            input.mouseMove(x, takeI16(bytes));
            break;
        }
        case 2: {
            const int32_t button = bytes.take();
            const bool down = bytes.take() & 1;
            const int16_t x = takeI16(bytes);
            input.mouseButton(button, down, x, takeI16(bytes), 1);
            break;
        }
        case 3: {
            const auto amount = int32_t(takeU32(bytes));
            const uint8_t flags = bytes.take();
            input.wheel(amount, flags & 1, flags & 2);
            break;
        }
        case 4:
            input.setSimScale(kScales[bytes.take() % std::size(kScales)]);
            break;
        default: {
            const int16_t left = takeI16(bytes);
            const int16_t top = takeI16(bytes);
            const int16_t right = takeI16(bytes);
            input.setMapping(left, top, right, takeI16(bytes));
            break;
        }
        }
    }
    input.releaseAll();
    if (!sim::keysDown().empty())
        __builtin_trap();
}

} // namespace
} // namespace Vonari

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Vonari::silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vonari;
    addDisplays();
    FuzzInput bytes({data, size});
    run(bytes);
    sim::reset();
    return 0;
}
