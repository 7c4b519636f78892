#pragma once

#include "core/SysInput.h"
#include "windows/InputLog.h"

#include <cstdint>
#include <set>
#include <string>

namespace Vonari {

// The input injector where this process cannot inject into a desktop: it writes every call,
// with its arguments, to an input log, and keeps the keys and buttons it holds down so that it
// can let go of them as an injector must. Lines, with keysyms and code points in hex:
//     key ffeb down              unicode 263a up            move 10 20
//     button 0 down 10 20 1      wheel -3 vertical lines    wheel 30 horizontal pixels
//     release all                release key ffeb           release button 0
//     sync caps lock             scale 1.5                  mapping 0 0 1584 1184
// One per session, called on that session's thread.
class RecordingInjector final : public SysInput
{
public:
    explicit RecordingInjector(InputLog& log = desktopInputLog());
    // Lets go of what is still held, a "release" line each.
    ~RecordingInjector() override;

    RecordingInjector(const RecordingInjector&) = delete;
    RecordingInjector& operator=(const RecordingInjector&) = delete;

    bool syncCapsLock() override;
    void key(uint32_t keysym, bool down) override;
    void unicode(uint32_t codePoint, bool down) override;
    void mouseMove(int32_t x, int32_t y) override;
    void mouseButton(int32_t button, bool down, int32_t x, int32_t y, int32_t clickCount) override;
    void wheel(int32_t amount, bool vertical, bool fine) override;
    // Caps Lock is toggled by each press of its key.
    bool releaseAll() override;
    // Says so on standard output when the scale changed.
    void setSimScale(double scale) override;
    void setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

private:
    void record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // name is the line's first words, such as "key ffeb".
    void hold(const std::string& name, bool down);
    void releaseHolds();

    InputLog& log;
    std::set<std::string> held;
    bool capsLock = false;
    double simScale = 1.0;
};

} // namespace Vonari
