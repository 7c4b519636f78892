/*
 * Answers a Direct3D device's adapter by building it from the device's LUID on each call, which
 * works even when no display names that LUID any longer.
 */
#include "DxgiDevice.h"

#include "Direct3DDevice.h"
#include "DxgiAdapter.h"

namespace compat {

DxgiDevice::DxgiDevice(Direct3DDevice& device) : TearOff(device) {}

HRESULT DxgiDevice::GetAdapter(IDXGIAdapter** adapter)
{
    if (!alive())
        return E_FAIL;
    if (adapter == nullptr)
        return E_INVALIDARG;
    *adapter = DxgiAdapter::ofDevice(owner().adapterLuid());
    return S_OK;
}

} // namespace compat
