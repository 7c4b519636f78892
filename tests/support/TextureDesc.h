#pragma once

#include <d3d11.h>

namespace Vonari {

// A single-sampled texture of one mip level and one array slice, as captures make them.
inline D3D11_TEXTURE2D_DESC textureDesc(UINT width, UINT height, DXGI_FORMAT format,
                                        D3D11_USAGE usage, UINT bind, UINT cpuAccess)
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

} // namespace Vonari
