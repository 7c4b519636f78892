#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Vonari {

// Fills the pipe to the brim, as one whose reader stopped reading, so that the next write
// through the write end waits. It writes through a second, non-blocking description of that end:
// the first stays blocking for the process that writes through it. False when the pipe could
// not be filled.
inline bool fillPipe(int writeEnd)
{
    const int filler = open(("/proc/self/fd/" + std::to_string(writeEnd)).c_str(),
                            O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0)
        return false;
    const std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    // A write of a block either fits whole or not at all; single bytes close what is left.
    while (write(filler, "x", 1) > 0) {
    }
    const bool full = errno == EAGAIN;
    close(filler);
    return full;
}

} // namespace Vonari
