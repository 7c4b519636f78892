#pragma once

#include "core/SysInput.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Vonari {

// A fake of the platform's injector for tests above it: every call becomes a line, with its
// arguments, keysyms and code points in hex, appended to the test's list:
//     key ffeb down              unicode 263a up            move 10 20
//     button 0 down 10 20 1      wheel -3 vertical lines    wheel 30 horizontal pixels
//     release all                sync caps lock             scale 1.5
//     mapping 0 0 1584 1184
// A test that reads the lines while a session thread injects hands in a guard, under which
// the lines are appended.
class RecordingInput final : public SysInput
{
public:
    explicit RecordingInput(std::vector<std::string>& lines, std::mutex* guard = nullptr)
        : lines(lines), guard(guard)
    {
    }

    bool syncCapsLock() override
    {
        record("sync caps lock");
        return true;
    }
    void key(uint32_t keysym, bool down) override
    {
        record("key %x %s", unsigned(keysym), direction(down));
    }
    void unicode(uint32_t codePoint, bool down) override
    {
        record("unicode %x %s", unsigned(codePoint), direction(down));
    }
    void mouseMove(int32_t x, int32_t y) override { record("move %d %d", int(x), int(y)); }
    void mouseButton(int32_t button, bool down, int32_t x, int32_t y, int32_t clickCount) override
    {
        record("button %d %s %d %d %d", int(button), direction(down), int(x), int(y),
               int(clickCount));
    }
    void wheel(int32_t amount, bool vertical, bool fine) override
    {
        record("wheel %d %s %s", int(amount), vertical ? "vertical" : "horizontal",
               fine ? "pixels" : "lines");
    }
    bool releaseAll() override
    {
        record("release all");
        return false;
    }
    void setSimScale(double scale) override { record("scale %g", scale); }
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom) override
    {
        record("mapping %d %d %d %d", int(left), int(top), int(right), int(bottom));
    }

private:
    static const char* direction(bool down) { return down ? "down" : "up"; }

    void record(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[96];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        std::unique_lock lock = guard ? std::unique_lock(*guard) : std::unique_lock<std::mutex>();
        lines.push_back(line);
    }

    std::vector<std::string>& lines;
    std::mutex* const guard;
};

} // namespace Vonari
