#include "windows/GpuReducer.h"

namespace Vonari {

void GpuReducer::attach(ID3D11Device* device, ID3D11DeviceContext* context)
{
    device_ = device;
    context_ = context;
}

void GpuReducer::release()
{
    device_ = nullptr;
    context_ = nullptr;
}

} // namespace Vonari
