#pragma once

#include "FailureLog.h"

#include "channel/IddChannel.h"

#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include <array>
#include <cstdint>

namespace Vonari {

// The ring of shared keyed-mutex textures that frames are handed to the server in: up to four
// slots, each published under a name of fresh random digits that only the subscriber's account,
// LocalSystem and LocalService may open. The frame channel's lock guards it.
class FrameRing
{
public:
    struct Slot
    {
        ID3D11Texture2D* texture = nullptr;
        IDXGIKeyedMutex* keyedMutex = nullptr;
        HANDLE sharedHandle = nullptr;
        uint16_t name[kIddSlotNameUnits] = {};
    };

    FrameRing() = default;
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Releases the present ring and makes one of `slotsWanted` slots (0: the default, at most
    // kIddMaxSlots) of width x height on the device, open to the account of `sid`. False
    // with no ring when it cannot: nothing logged for no device or a side of 0 or above 16,384,
    // else one error entry for the step that failed, unless the last attempt failed alike.
    bool create(ID3D11Device* device, uint32_t width, uint32_t height, uint32_t slotsWanted,
                const uint8_t (&sid)[kIddMaxSidBytes], uint32_t sidLength);
    void release();

    uint32_t slotCount() const { return count; }
    uint32_t width() const { return ringWidth; }
    uint32_t height() const { return ringHeight; }
    // Unique in the process, rising from 1; 0 while there is no ring.
    uint32_t ringId() const { return id; }
    // Below slotCount().
    const Slot& slot(uint32_t index) const { return slots[index]; }

private:
    bool createSlot(ID3D11Device* device, uint32_t index, const D3D11_TEXTURE2D_DESC& desc,
                    const SECURITY_ATTRIBUTES& attributes);

    std::array<Slot, kIddMaxSlots> slots{};
    uint32_t count = 0;
    uint32_t ringWidth = 0;
    uint32_t ringHeight = 0;
    uint32_t id = 0;
    FailureLog failures;
};

// A slot's name (writeSlotName) with 16 bytes from the system's preferred random generator;
// false when the generator fails.
bool makeRingSlotName(uint16_t (&name)[kIddSlotNameUnits], uint32_t slot);

} // namespace Vonari
