/*
 * Lends out a fixed set of images and takes them back. take() hands one over with a single
 * reference, and the release() that drops the last reference puts it on the free stack again.
 */
#include "base/ImagePool.h"

#include "base/MutexLock.h"

#include <algorithm>
#include <cassert>

namespace Vonari {

void PooledImage::release()
{
    // fetch_sub answers the count before the subtraction, so 1 marks the last holder; acq_rel
    // makes the other holders' accesses finish before the image is reused.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        ImagePool::recycle(pool, this);
}

ImagePool::ImagePool(size_t count)
{
    // With room for the whole set, put() never has to grow the free list.
    all.reserve(count);
    free.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto image = std::make_unique<PooledImage>();
        image->pool = this;
        free.push_back(image.get());
        all.push_back(std::move(image));
    }
}

ImagePool::~ImagePool()
{
    assert(free.size() == all.size() && "an image outlived its pool");
}

PooledImage* ImagePool::take(uint64_t serial)
{
    MutexLock lock(mutex);
    if (free.empty())
        return nullptr;
    PooledImage* image = free.back();
    free.pop_back();
    image->serial = serial;
    image->refs.store(1, std::memory_order_relaxed);
    return image;
}

void ImagePool::put(PooledImage* image)
{
    MutexLock lock(mutex);
    assert(image->pool == this);
    assert(std::find(free.begin(), free.end(), image) == free.end() && "image returned twice");
    free.push_back(image);
}

void ImagePool::recycle(ImagePool* pool, PooledImage* image)
{
    if (pool != nullptr && image != nullptr)
        pool->put(image);
}

size_t ImagePool::freeCount() const
{
    MutexLock lock(mutex);
    return free.size();
}

} // namespace Vonari
