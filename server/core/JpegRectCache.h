#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <cstdint>

namespace Vonari {

// What a look-up of one tile's content answers: its id, and whether the client holds it.
struct JpegRectLookup
{
    uint64_t id = 0; // 0 only for an empty rectangle
    bool hit = false;
};

// Numbers the content of JPEG tiles so that a client can redraw a tile it already holds from
// its own store. This build remembers no content: every tile is new to the client and gets an
// id of its own, which keeps the client's store consistent without ever naming a hit.
class JpegRectCache
{
public:
    JpegRectLookup lookup(const Image& image, const Rect& rect, int32_t quality);

private:
    uint64_t nextId = 1; // ids are never reused within a session
};

} // namespace Vonari
