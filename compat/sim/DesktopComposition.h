#pragma once

// The desktop window manager's composition, as DwmIsCompositionEnabled reports it from
// dwmapi.dll, which lies in the system folder. After resetDesktopComposition composition is on,
// as it always is from Windows 8 on.

namespace sim {

void setCompositionEnabled(bool enabled);

void resetDesktopComposition();

} // namespace sim
