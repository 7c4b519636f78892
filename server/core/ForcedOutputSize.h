#pragma once

#include "core/SysCapture.h"

#include <atomic>
#include <cstdint>

namespace Vonari {

// The clients' framebuffer size when forced, in force when both sides are positive: the
// command line's at start, the tray's after each resize. The server owns the one of the
// process and hands it to the capture watchdog, the pointer clock and its sessions, so that a
// plugin built afresh fits its frames to the size the clients were last given, and pointer
// positions are mapped into and out of that size.
class ForcedOutputSize
{
public:
    explicit ForcedOutputSize(CaptureSize initial = {}) : packed(pack(initial)) {}

    ForcedOutputSize(const ForcedOutputSize&) = delete;
    ForcedOutputSize& operator=(const ForcedOutputSize&) = delete;

    // Any thread: sessions map pointer events with it.
    CaptureSize current() const { return unpack(packed.load()); }
    void force(CaptureSize forced) { packed.store(pack(forced)); }

private:
    // One word, which every compiler keeps lock-free: an atomic of the two-int record takes a
    // library call under clang, which the build does not link.
    static uint64_t pack(CaptureSize size)
    {
        return uint64_t(uint32_t(size.width)) << 32 | uint32_t(size.height);
    }
    static CaptureSize unpack(uint64_t word)
    {
        return {int32_t(uint32_t(word >> 32)), int32_t(uint32_t(word))};
    }

    std::atomic<uint64_t> packed;
};

} // namespace Vonari
