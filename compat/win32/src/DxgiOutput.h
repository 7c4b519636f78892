#pragma once

// An output of an adapter: one of the machine's displays, found by its monitor handle, with
// its desktop image in the display's mode as it is when the output is duplicated.

#include "ComObject.h"

#include <dxgi1_2.h>
#include <windef.h>

namespace compat {

class DxgiOutput final : public ComObject<IDXGIOutput1, IDXGIOutput, IDXGIObject, IUnknown>
{
public:
    DxgiOutput(uint64_t adapterLuid, HMONITOR monitor);

    // Can be told to fail, as on a Windows whose outputs have no IDXGIOutput1.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* device,
                                              IDXGIOutputDuplication** duplication) override;

private:
    void released() override {}

    const uint64_t adapterLuid_;
    const HMONITOR monitor_;
};

} // namespace compat
