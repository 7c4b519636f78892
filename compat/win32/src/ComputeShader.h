#pragma once

// A compute shader of the machine, made from its D3DCompile's bytecode (<sim/Compute.h>): the
// machine's Dispatch runs the reducer's twin whatever shader is bound.

#include "DeviceChild.h"

#include <d3d11.h>

namespace compat {

class ComputeShader final : public DeviceChild<ID3D11ComputeShader, ID3D11DeviceChild, IUnknown>
{
public:
    using DeviceChild::DeviceChild;
};

} // namespace compat
