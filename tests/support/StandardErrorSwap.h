#pragma once

#include <cstdio>

#include <unistd.h>

namespace Vonari {

// Descriptor 2 for a scenario: a copy of the given descriptor, or closed (-1) as in a process
// started without standard error. Put back at the end, so that failures still reach the test's
// own standard error.
class StandardErrorSwap
{
public:
    explicit StandardErrorSwap(int descriptor) : m_saved(dup(2))
    {
        std::fflush(stderr);
        if (descriptor < 0)
            close(2);
        else
            dup2(descriptor, 2);
    }

    ~StandardErrorSwap()
    {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }

    StandardErrorSwap(const StandardErrorSwap&) = delete;
    StandardErrorSwap& operator=(const StandardErrorSwap&) = delete;

private:
    int m_saved;
};

} // namespace Vonari
