#pragma once

// An event query of the machine: done once the work recorded before its End has finished
// (<sim/Compute.h>).

#include "DeviceChild.h"
#include "GpuTimeline.h"

#include <d3d11.h>

#include <memory>

namespace compat {

class EventQuery final
    : public DeviceChild<ID3D11Query, ID3D11Asynchronous, ID3D11DeviceChild, IUnknown>
{
public:
    using DeviceChild::DeviceChild;

    UINT STDMETHODCALLTYPE GetDataSize() override { return sizeof(BOOL); }
    void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* desc) override
    {
        if (usable() && desc != nullptr)
            *desc = {D3D11_QUERY_EVENT, 0};
    }

    // The work the query's End follows; none before its first End.
    const std::shared_ptr<GpuBatch>& ended() const { return batch; }
    void end(std::shared_ptr<GpuBatch> after) { batch = std::move(after); }

private:
    void releaseHeld() override { batch.reset(); }

    std::shared_ptr<GpuBatch> batch;
};

} // namespace compat
