#pragma once

// What the tests of the frame ring and the frame channel share: a device of the machine's, and
// a slot's name as text.

#include "channel/IddChannel.h"
#include "windows/ComRef.h"

#include <d3d11.h>

#include <gtest/gtest.h>

#include <string>

namespace Vonari {

inline ComRef<ID3D11Device> makeDevice()
{
    ComRef<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                device.put(), nullptr, nullptr),
              S_OK);
    return device;
}

// Up to its terminating 0.
inline std::u16string text(const uint16_t (&name)[kIddSlotNameUnits])
{
    std::u16string result;
    for (const uint16_t unit : name) {
        if (unit == 0)
            break;
        result += char16_t(unit);
    }
    return result;
}

} // namespace Vonari
