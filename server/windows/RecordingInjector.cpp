/*
 * Turns injector calls into lines of text in an input log instead of injecting them. Presses of
 * keys, characters and buttons also enter one set of held names, where the first word keeps the
 * kinds apart. releaseAll and the destructor empty that set, writing a line for each name.
 */
#include "windows/RecordingInjector.h"

#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Vonari {

namespace {

constexpr uint32_t kCapsLock = 0xFFE5;

const char* direction(bool down)
{
    return down ? "down" : "up";
}

// What a key or code point is called in the log, without its direction.
std::string holdName(const char* kind, uint32_t code)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s %x", kind, unsigned(code));
    return name;
}

} // namespace

RecordingInjector::RecordingInjector(InputLog& inputLog) : log(inputLog) {}

RecordingInjector::~RecordingInjector()
{
    releaseHolds();
}

bool RecordingInjector::syncCapsLock()
{
    record("sync caps lock");
    return true;
}

void RecordingInjector::key(uint32_t keysym, bool down)
{
    record("key %x %s", unsigned(keysym), direction(down));
    // Only the press toggles, and a repeated press toggles again; releaseAll returns the state.
    if (keysym == kCapsLock && down)
        capsLock = !capsLock;
    hold(holdName("key", keysym), down);
}

void RecordingInjector::unicode(uint32_t codePoint, bool down)
{
    record("unicode %x %s", unsigned(codePoint), direction(down));
    hold(holdName("unicode", codePoint), down);
}

void RecordingInjector::mouseMove(int32_t x, int32_t y)
{
    record("move %d %d", int(x), int(y));
}

void RecordingInjector::mouseButton(int32_t button, bool down, int32_t x, int32_t y,
                                    int32_t clickCount)
{
    record("button %d %s %d %d %d", int(button), direction(down), int(x), int(y),
           int(clickCount));
    // Position and click count stay out of the name, so a release elsewhere still matches its
    // press.
    hold("button " + std::to_string(button), down);
}

void RecordingInjector::wheel(int32_t amount, bool vertical, bool fine)
{
    record("wheel %d %s %s", int(amount), vertical ? "vertical" : "horizontal",
           fine ? "pixels" : "lines");
}

bool RecordingInjector::releaseAll()
{
    // Logged first, so the release lines follow the call that caused them.
    record("release all");
    releaseHolds();
    return capsLock;
}

void RecordingInjector::setSimScale(double scale)
{
    record("scale %g", scale);
    // Each call is logged above, but only a change is printed: 1.5 prints 150%, and a first call
    // with 1.0 prints nothing.
    if (scale == simScale)
        return;
    simScale = scale;
    logOutput("ChangeSimScale: %g%%", scale * 100);
}

void RecordingInjector::setMapping(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    record("mapping %d %d %d %d", int(left), int(top), int(right), int(bottom));
}

void RecordingInjector::record(const char* format, ...)
{
    // A longer line is cut to 95 characters.
    char line[96];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    log.append(line);
}

// A repeated press is held once, so it gets one release line; letting go of something not held
// changes nothing.
void RecordingInjector::hold(const std::string& name, bool down)
{
    if (down)
        held.insert(name);
    else
        held.erase(name);
}

void RecordingInjector::releaseHolds()
{
    // The set is sorted, so releases come in order of name, not of pressing: "button 0" before
    // "key ffeb".
    for (const std::string& name : held)
        log.append("release " + name);
    held.clear();
}

} // namespace Vonari
