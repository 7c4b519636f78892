#pragma once

#include <windows.h>
#include <winuser.h>

#include <span>

namespace Vonari {

// Injects the records in one SendInput call. A call that injects fewer than given counts as a
// failure of the process; the 1st, 10th, 100th ... failure is reported on standard error, with
// the label naming what was sent. Nothing else comes of a failure.
void sendInputs(std::span<INPUT> inputs, const char* label);

} // namespace Vonari
