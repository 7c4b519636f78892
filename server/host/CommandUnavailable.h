#pragma once

#include <cstdio>

namespace Vonari {

// The one line a one-shot command prints, instead of running, in a build that does not carry
// it; the command then ends the process with exit code 1.
inline void reportCommandUnavailable(const char* option)
{
    std::fprintf(stderr, "%s: this command is not available in this build\n", option);
}

} // namespace Vonari
