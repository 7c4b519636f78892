#pragma once

#include "encoders/CpuFeatures.h"

#include <utility>

namespace Vonari {

// The bodies of one kernel, one slot per path. The scalar body is always there and defines the
// result; a faster body fills its slot when it exists. A call runs the highest body at or below
// the path in effect.
template <typename Fn>
struct KernelBodies
{
    Fn scalar;
    Fn sse2 = nullptr;
    Fn ssse3 = nullptr;
    Fn avx2 = nullptr;

    Fn pick() const
    {
        switch (kernelPath()) {
        case KernelPath::Avx2:
            if (avx2)
                return avx2;
            [[fallthrough]];
        case KernelPath::Ssse3:
            if (ssse3)
                return ssse3;
            [[fallthrough]];
        case KernelPath::Sse2:
            if (sse2)
                return sse2;
            [[fallthrough]];
        case KernelPath::Scalar:
            break;
        }
        return scalar;
    }

    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const
    {
        return pick()(std::forward<Args>(args)...);
    }
};

template <typename Fn>
KernelBodies(Fn) -> KernelBodies<Fn>;

} // namespace Vonari
