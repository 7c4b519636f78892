#pragma once

#include <d3d11.h>

namespace Vonari {

// Reduces texture frames to the forced output size on the capture's device. It borrows the
// device and context it is attached to; until its compute path is built it is never ready,
// so every frame is read back and fitted on the CPU.
class GpuReducer
{
public:
    // Whether a reduction can be asked for now.
    bool ready() const { return false; }
    // Binds to the capture's device and its immediate context.
    void attach(ID3D11Device* device, ID3D11DeviceContext* context);
    // Lets go of everything made on the device it was attached to.
    void release();

private:
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
};

} // namespace Vonari
