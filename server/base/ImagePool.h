#pragma once

#include "base/Mutex.h"
#include "base/PooledImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vonari {

// A fixed set of frame images reused across captures, so that no frame buffer is allocated
// per capture. Its mutex is a leaf: nothing else is locked while it is held.
class ImagePool
{
public:
    explicit ImagePool(size_t count);
    // Every image must have come back by now.
    ~ImagePool();

    ImagePool(const ImagePool&) = delete;
    ImagePool& operator=(const ImagePool&) = delete;

    // Pops the most recently returned image, stamped with serial and holding one reference;
    // null when every image is in use.
    PooledImage* take(uint64_t serial) EXCLUDES(mutex);

    void put(PooledImage* image) EXCLUDES(mutex);

    // A put that tolerates a missing pool or image.
    static void recycle(ImagePool* pool, PooledImage* image);

    size_t freeCount() const EXCLUDES(mutex);
    size_t size() const { return all.size(); }

private:
    mutable Mutex mutex;
    std::vector<std::unique_ptr<PooledImage>> all;
    std::vector<PooledImage*> free GUARDED_BY(mutex); // a stack: the warmest image is reused first
};

} // namespace Vonari
