#pragma once

// The debugger's side of OutputDebugStringW and IsDebuggerPresent. After resetDebugger no
// debugger is present and nothing has been written.

#include <string>

namespace sim {

// Everything OutputDebugStringW was given, in order, whether a debugger was present or not.
std::u16string debugOutput();
void setDebuggerPresent(bool present);

void resetDebugger();

} // namespace sim
