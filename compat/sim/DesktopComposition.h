#pragma once

// The desktop window manager's composition, as DwmIsCompositionEnabled reports it from
// dwmapi.dll, which lies in the system folder. After resetDesktopComposition composition is on,
// as it always is from Windows 8 on, unless the process started with sim::kCompositionVariable
// at "0": a test that runs a program whose windows must be solid starts it so.

#include <sim/Machine.h>

namespace sim {

void setCompositionEnabled(bool enabled);

void resetDesktopComposition();

} // namespace sim
