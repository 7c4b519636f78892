#pragma once

// Where the shell's taskbar stands, as SHAppBarMessage(ABM_GETTASKBARPOS) reports it. After
// resetTaskbar it stands at the bottom (ABE_BOTTOM) with an empty rectangle.

#include <minwindef.h>

namespace sim {

// An ABE_* value (<shellapi.h>); the shell reports any value it is given.
void setTaskbarEdge(UINT edge);

void resetTaskbar();

} // namespace sim
