#pragma once

// A buffer of the machine's Direct3D, held in memory (<sim/Compute.h> says what it models).

#include "DeviceChild.h"
#include "GpuTimeline.h"

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace compat {

class Buffer final
    : public DeviceChild<ID3D11Buffer, ID3D11Resource, ID3D11DeviceChild, IUnknown>
{
public:
    // Why Direct3D refuses the description; nothing when it takes it.
    static const char* refusal(const D3D11_BUFFER_DESC& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData);
    // For a description refusal() takes; holds a reference on the device.
    Buffer(Direct3DDevice& device, const D3D11_BUFFER_DESC& desc,
           const D3D11_SUBRESOURCE_DATA* initialData);

    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override;

    const D3D11_BUFFER_DESC& description() const { return desc; }
    std::vector<uint8_t>& bytes() { return contents; }
    bool mapped() const { return mappedNow; }
    void setMapped(bool now) { mappedNow = now; }
    // The GPU work that last wrote the buffer; it holds stale bytes for the CPU until done.
    const std::shared_ptr<GpuBatch>& lastWrite() const { return writer; }
    void setLastWrite(std::shared_ptr<GpuBatch> batch) { writer = std::move(batch); }

private:
    void releaseHeld() override;

    D3D11_BUFFER_DESC desc;
    std::vector<uint8_t> contents;
    bool mappedNow = false;
    std::shared_ptr<GpuBatch> writer;
};

} // namespace compat
