#pragma once

// What the machine's Windows Runtime screen capture keeps apart from its objects: the tests'
// settings, the scripted frames and the counts (<sim/GraphicsCapture.h>).

#include <sim/GraphicsCapture.h>
#include <windef.h>

#include <memory>
#include <optional>
#include <string>

namespace compat {

class OutputDesktop;

// The display a capture item stands for.
struct CaptureDisplay
{
    std::u16string deviceName;
    LONG width = 0;
    LONG height = 0;
    std::shared_ptr<OutputDesktop> desktop;
};
// The attached display with that monitor; nothing for another handle.
std::optional<CaptureDisplay> captureDisplayOf(HMONITOR monitor);

bool captureSupported();
bool captureSessionSetterOffered(sim::CaptureSessionSetter setter);
bool frameDirtyRegionsOffered();
// The display's next scripted frame, taken from its queue; nothing when none waits.
std::optional<sim::CaptureFrameScript> takeCaptureScript(const std::u16string& deviceName);
bool captureScriptWaiting(const std::u16string& deviceName);

void countRuntimeCall();
void countCaptureFrame(int change);
void countPoolRecreated();
void noteCaptureSessionSetting(sim::CaptureSessionSetter setter, int value);
// The calling thread's apartments end, as at a reset.
void endThreadApartments();

} // namespace compat
