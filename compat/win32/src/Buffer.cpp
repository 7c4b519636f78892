#include "Buffer.h"

#include <cstring>

namespace compat {
namespace {

constexpr UINT kBufferCpuAccess = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
constexpr UINT kKnownBindings =
    D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;

} // namespace

const char* Buffer::refusal(const D3D11_BUFFER_DESC& desc,
                            const D3D11_SUBRESOURCE_DATA* initialData)
{
    if (desc.ByteWidth == 0)
        return "an empty buffer";
    if ((desc.BindFlags & ~kKnownBindings) != 0 || (desc.CPUAccessFlags & ~kBufferCpuAccess) != 0
        || (desc.MiscFlags & ~UINT(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)) != 0)
        return "bindings, CPU access or misc flags the machine does not model";
    if (initialData != nullptr && initialData->pSysMem == nullptr)
        return "initial data without memory";
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0
        && (desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc.ByteWidth % 16 != 0))
        return "a constant buffer is bound only as one and is a multiple of 16 bytes";
    const bool structured = (desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
    if (structured
        && (desc.StructureByteStride == 0 || desc.ByteWidth % desc.StructureByteStride != 0))
        return "a structured buffer needs a stride that divides its size";
    if ((desc.BindFlags & D3D11_BIND_UNORDERED_ACCESS) != 0 && desc.Usage != D3D11_USAGE_DEFAULT)
        return "unordered access needs default usage";
    switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
        return desc.CPUAccessFlags != 0 ? "a default buffer has no CPU access" : nullptr;
    case D3D11_USAGE_IMMUTABLE:
        return initialData == nullptr || desc.CPUAccessFlags != 0
                   ? "an immutable buffer needs its initial data and has no CPU access"
                   : nullptr;
    case D3D11_USAGE_DYNAMIC:
        return desc.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE
                   ? "a dynamic buffer has CPU write access only"
                   : nullptr;
    case D3D11_USAGE_STAGING:
        if (desc.BindFlags != 0)
            return "a staging buffer has no binding";
        return desc.CPUAccessFlags == 0 ? "a staging buffer has CPU access" : nullptr;
    }
    return "an unknown usage";
}

Buffer::Buffer(Direct3DDevice& device, const D3D11_BUFFER_DESC& description,
               const D3D11_SUBRESOURCE_DATA* initialData)
    : DeviceChild(device), desc(description), contents(description.ByteWidth)
{
    if (initialData != nullptr)
        std::memcpy(contents.data(), initialData->pSysMem, contents.size());
}

void Buffer::GetDesc(D3D11_BUFFER_DESC* description)
{
    if (usable() && description != nullptr)
        *description = desc;
}

void Buffer::releaseHeld()
{
    contents = {};
    writer.reset();
}

} // namespace compat
