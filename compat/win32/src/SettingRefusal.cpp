/*
 * Prints one line about an unreadable setting and ends the process; the explicit flush is needed
 * because _Exit may leave streams unflushed.
 */
#include "SettingRefusal.h"

#include <sim/Machine.h>

#include <cstdio>
#include <cstdlib>

namespace compat {

void refuseSetting(const char* variable, std::string_view complaint, std::string_view text)
{
    std::fprintf(stderr, "%s %.*s: %.*s\n", variable, int(complaint.size()), complaint.data(),
                 int(text.size()), text.data());
    std::fflush(stderr);
    std::_Exit(sim::kRefusedSettingExitCode);
}

} // namespace compat
