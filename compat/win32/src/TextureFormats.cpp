#include "TextureFormats.h"

#include <algorithm>
#include <iterator>

namespace compat {
namespace {

enum Group { kBgra8, kBgrx8, kRgba8, kRgba16Float };

constexpr TextureFormat kFormats[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, kBgra8, 4},
    {DXGI_FORMAT_B8G8R8X8_UNORM, kBgrx8, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM, kRgba8, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, kRgba8, 4},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, kRgba16Float, 8},
};

} // namespace

const TextureFormat* textureFormat(DXGI_FORMAT format)
{
    const auto found = std::ranges::find(kFormats, format, &TextureFormat::format);
    return found == std::end(kFormats) ? nullptr : &*found;
}

} // namespace compat
