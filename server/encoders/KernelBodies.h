#pragma once

#include "base/PixelFormat.h"
#include "encoders/CpuFeatures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Vonari {

// The bodies of the kernels of encoders/PixelKernels.def, one namespace per path, each body
// with its kernel's signature. The scalar bodies (namespace scalar) define the results; a
// faster body gives the same bytes and finishes its tail with the scalar one.
namespace sse2 {
inline constexpr KernelPath kPath = KernelPath::Sse2;
}
namespace ssse3 {
inline constexpr KernelPath kPath = KernelPath::Ssse3;
}
namespace avx2 {
inline constexpr KernelPath kPath = KernelPath::Avx2;
}

// The body of a kernel, named by its scalar body, on one path; null where it has none there.
template <auto Scalar, KernelPath Path>
inline constexpr decltype(Scalar) kRegisteredBody = nullptr;

template <auto Scalar>
inline constexpr decltype(Scalar) kRegisteredBody<Scalar, KernelPath::Scalar> = Scalar;

// From the list: every kernel's scalar body, and each vector body with the slot it fills.
#define VONARI_KERNEL(name, Ret, params, ...)                                                  \
    namespace scalar {                                                                         \
    Ret name params;                                                                           \
    }
#define VONARI_INNER_KERNEL VONARI_KERNEL
#define VONARI_KERNEL_BODY(path, name)                                                         \
    namespace path {                                                                           \
    decltype(scalar::name) name;                                                               \
    }                                                                                          \
    template <>                                                                                \
    inline constexpr decltype(&scalar::name) kRegisteredBody<&scalar::name, path::kPath> =     \
        &path::name;
#include "encoders/PixelKernels.def"

// One kernel's bodies, resolved per path when the table is built: each path holds the highest
// body at or below it, so that a call costs one load of the path in effect and one of the body.
template <typename Fn>
class KernelBodies
{
public:
    using ByPath = std::array<Fn*, kKernelPathCount>;

    // registered[p] is the body of path p, or null; the scalar body is always there.
    constexpr explicit KernelBodies(ByPath registered)
    {
        for (size_t p = 1; p < registered.size(); ++p)
            if (!registered[p])
                registered[p] = registered[p - 1];
        m_byPath = registered;
    }

    Fn* pick() const { return m_byPath[size_t(kernelPath())]; }

    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const
    {
        return pick()(std::forward<Args>(args)...);
    }

private:
    ByPath m_byPath{};
};

template <auto Scalar, size_t... Path>
constexpr KernelBodies<std::remove_pointer_t<decltype(Scalar)>>
registeredBodies(std::index_sequence<Path...>)
{
    return KernelBodies<std::remove_pointer_t<decltype(Scalar)>>(
        {kRegisteredBody<Scalar, KernelPath(Path)>...});
}

// The dispatch table of the kernel whose scalar body is Scalar.
template <auto Scalar>
inline constexpr auto kKernelBodies =
    registeredBodies<Scalar>(std::make_index_sequence<kKernelPathCount>());

} // namespace Vonari
