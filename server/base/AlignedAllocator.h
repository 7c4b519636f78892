#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Vonari {

// Standard allocator whose blocks start on an Alignment-byte boundary, so that vector kernels
// find pixel rows on a full register boundary. A vector's resize leaves the elements it adds
// default-initialised, so that a pixel buffer about to be overwritten is not cleared first.
template <typename T, size_t Alignment>
struct AlignedAllocator
{
    static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0);

    using value_type = T;

    template <typename U>
    struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Alignment)));
    }

    void deallocate(T* p, size_t) noexcept { ::operator delete(p, std::align_val_t(Alignment)); }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    friend bool operator==(const AlignedAllocator&, const AlignedAllocator<U, Alignment>&)
    {
        return true;
    }
};

} // namespace Vonari
