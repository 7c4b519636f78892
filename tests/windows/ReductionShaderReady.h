#pragma once

#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "windows/ComRef.h"
#include "windows/GpuReducer.h"

#include <d3d11.h>

#include <gtest/gtest.h>

namespace Vonari {

// The process compiles the reduction shader once; waiting for it lets a reducer attached next be
// ready at its first frame.
inline void awaitReductionShader()
{
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, device.put(), nullptr, context.put()),
              S_OK);
    GpuReducer reducer;
    LogCapture console;
    ASSERT_TRUE(reducer.attach(device.get(), context.get()));
    ASSERT_TRUE(waitUntil([&] { return reducer.ready(); }));
}

} // namespace Vonari
