#pragma once

// What every device's view of one texture shares: its rows, wider than the pixels as a GPU's
// often are, and the keyed mutex of a texture made with one.

#include "KeyedMutex.h"

#include <winnt.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace compat {

struct TextureMemory
{
    TextureMemory(UINT rowPitch, UINT height, bool keyed)
        : pitch(rowPitch), bytes(std::size_t(rowPitch) * height),
          keyedMutex(keyed ? std::make_unique<KeyedMutex>() : nullptr)
    {
    }

    const UINT pitch;
    std::vector<uint8_t> bytes;
    const std::unique_ptr<KeyedMutex> keyedMutex;
};

} // namespace compat
