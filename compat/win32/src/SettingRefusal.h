#pragma once

#include <string_view>

namespace compat {

// Ends the process for a variable of its environment that seeds the machine with a text it
// cannot read: one line on standard error, and sim::kRefusedSettingExitCode. Throws nothing and
// runs no destructors, so the first call of any stand-in may end up here, even in a destructor.
[[noreturn]] void refuseSetting(const char* variable, std::string_view complaint,
                                std::string_view text);

} // namespace compat
