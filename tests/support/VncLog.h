#pragma once

namespace Vonari {

// libvncclient logs through two process-wide pointers; tests keep it quiet.
void silenceVncClientLog();

} // namespace Vonari
