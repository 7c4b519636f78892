#pragma once

// An adapter of the machine: the displays that name its LUID are its outputs.

#include "ComObject.h"

#include <dxgi.h>

#include <optional>
#include <string>

namespace compat {

class DxgiAdapter final
    : public ComObject<IDXGIAdapter1, IDXGIAdapter, IDXGIObject, IUnknown>
{
public:
    // The adapter at the place among those the displays name, in the order they first name
    // them; nothing past the last.
    static DxgiAdapter* make(UINT index);
    // The adapter a device is made on: the given one when it is a live adapter of the machine,
    // else nothing; the first adapter without one (LUID 0 on a machine without displays).
    static std::optional<uint64_t> deviceAdapter(IDXGIAdapter* adapter);
    // The adapter the displays name with that LUID; nothing when none does.
    static DxgiAdapter* withLuid(uint64_t luid);
    // A device's adapter, also when no display names its LUID any longer.
    static DxgiAdapter* ofDevice(uint64_t luid);

    DxgiAdapter(uint64_t luid, std::u16string description);

    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) override;
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) override;

private:
    void released() override {}

    const uint64_t luid_;
    const std::u16string description_;
};

// Its halves as the records hold them, and back.
LUID toLuid(uint64_t luid);
uint64_t fromLuid(LUID luid);

} // namespace compat
