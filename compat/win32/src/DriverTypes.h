#pragma once

// What each driver type of D3D11CreateDevice answers, as tests chose it (<sim/Direct3D.h>),
// and the calls' requests as tests read them.

#include <d3d11.h>

#include <span>

namespace compat {

// S_OK unless a test chose a failure for the driver type.
HRESULT driverTypeResult(D3D_DRIVER_TYPE type);
// The best feature level the driver type offers.
D3D_FEATURE_LEVEL driverTypeBestLevel(D3D_DRIVER_TYPE type);
void recordDeviceRequest(D3D_DRIVER_TYPE type, std::span<const D3D_FEATURE_LEVEL> levels);
void resetDriverTypes();

} // namespace compat
