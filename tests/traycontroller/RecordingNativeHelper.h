#pragma once

#include <string>
#include <vector>

namespace Vonari {

// The controller's calls into the native helpers, in order, as this test program's stand-ins
// for those helpers record them: "createIcon", "setIconState 3 0" (state, attention),
// "suspendIcon", "showIcon", "removeIcon", "showMenu" (the popup opened on its window),
// "openMenu", "closeMenu", "reshowSetup", "activateApp", "holdAwake", "releaseAwake", and the
// toast as "showToast TEXT MS"; a call given a window names it
// after a space by its object name ("styleMenu menu"), one given none does not.
std::vector<std::string>& nativeCalls();

} // namespace Vonari
