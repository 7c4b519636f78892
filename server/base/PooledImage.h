#pragma once

#include "base/Image.h"

#include <atomic>
#include <cstdint>

namespace Vonari {

class ImagePool;

// A frame image shared between the capture thread and every session that holds it. The last
// holder to drop its reference returns it to its pool, buffer and all.
struct PooledImage
{
    Image image;
    uint64_t serial = 0;            // the frame serial it carries while published
    // The published frame whose pixels it holds, kept while in the pool; 0 when unknown.
    // Only its pool's user touches it.
    uint64_t pixelSerial = 0;
    std::atomic<int32_t> refs{0};
    ImagePool* pool = nullptr;

    // Only a holder of a reference may take another.
    void addRef() { refs.fetch_add(1, std::memory_order_relaxed); }

    // Drops one reference; the last one returns the image to its pool.
    void release();
};

} // namespace Vonari
