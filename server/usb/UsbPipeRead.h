#pragma once

#include "usb/IUsbPipe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// Copies what the pipe holds into the scratch, which only grows, so that a warm reader
// allocates nothing. The bytes copied; 0 or less when nothing was there.
inline int64_t readWhatArrived(IUsbPipe& pipe, std::vector<char>& scratch)
{
    const int64_t available = pipe.bytesAvailable();
    if (available <= 0)
        return 0;
    if (scratch.size() < size_t(available))
        scratch.resize(size_t(available));
    return pipe.read(scratch.data(), available);
}

} // namespace Vonari
