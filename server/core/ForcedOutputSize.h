#pragma once

#include "core/SysCapture.h"

#include <atomic>

namespace Vonari {

// The clients' framebuffer size when forced, in force when both sides are positive: the
// command line's at start, the tray's after each resize. The server owns the one of the
// process and hands it to the capture watchdog, the pointer clock and its sessions, so that a
// plugin built afresh fits its frames to the size the clients were last given, and pointer
// positions are mapped into and out of that size.
class ForcedOutputSize
{
public:
    explicit ForcedOutputSize(CaptureSize initial = {}) : size(initial) {}

    ForcedOutputSize(const ForcedOutputSize&) = delete;
    ForcedOutputSize& operator=(const ForcedOutputSize&) = delete;

    // Any thread: sessions map pointer events with it.
    CaptureSize current() const { return size.load(); }
    void force(CaptureSize forced) { size.store(forced); }

private:
    std::atomic<CaptureSize> size;
};

} // namespace Vonari
