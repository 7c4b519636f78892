#pragma once

#include "windows/CaptureSettings.h"
#include "windows/ICaptureSource.h"

#include <windows.h>

#include <memory>

namespace Vonari {

class Clock;
class SharedCaptureTarget;
struct CaptureTarget;

// The started source the settings' capture backend asks for, following target, falling back as
// automatic and virtual-display capture do; none when nothing would start or the backend
// belongs to another platform. One line tells which way was taken, or why none was. The sources
// time their own waits and pacing on clock.
std::unique_ptr<ICaptureSource> chooseCaptureSource(const CaptureSettings& settings,
                                                    const SharedCaptureTarget& target,
                                                    Clock& clock);

// The source when its start succeeds; otherwise it is destroyed and none is answered.
std::unique_ptr<ICaptureSource> startCaptureSource(std::unique_ptr<ICaptureSource> source);

// The desktop rectangle of the display the capture follows: the one target names while it is
// attached, else the primary, else the first attached display. With a monitor asked for, false
// as well when no monitor lies at the rectangle's top-left corner.
bool pickCaptureOutput(const CaptureTarget& target, RECT& rect, HMONITOR* monitor);

// Whether Windows.Graphics.Capture can be used here, asked once per process.
bool wgcSupported();

} // namespace Vonari
