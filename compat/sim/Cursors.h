#pragma once

// The pointer's shapes and the GDI that draws them (<wincursor.h>, <wingdiobjects.h>), as tests
// set them up and inspect them. After resetCursors the machine has no cursor, the pointer has
// no shape and is hidden, the system cursor size is 32 x 32, no GDI object exists and no call
// has been counted. The pointer's position is the one injected input left (<sim/Input.h>).
//
// Can be made to fail (sim::failNext): GetCursorInfo, GetIconInfoExW, GetDC,
// CreateCompatibleDC, CreateDIBSection, DrawIconEx and GdiFlush.

#include <minwindef.h>
#include <winuser.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Cursor
{
    LONG width = 32;
    LONG height = 32;
    // A colour shape: width x height pixels 0xAARRGGBB, alpha straight, top row first. Empty:
    // a monochrome shape, drawn from its masks.
    std::vector<uint32_t> pixels;
    // A monochrome shape's AND and XOR masks, width x height entries of 0 or 1 each.
    std::vector<uint8_t> andMask;
    std::vector<uint8_t> xorMask;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    // False: GetIconInfoExW hands out no bitmaps, though DrawIconEx still draws the shape.
    bool bitmaps = true;
    WORD resourceId = 0;
    std::u16string module;       // at most 259 characters
    std::u16string resourceName; // at most 259 characters
};

// Throws std::invalid_argument for pixels or masks that do not fit the size.
HCURSOR addCursor(Cursor cursor);
// Another shape behind the same handle.
void replaceCursor(HCURSOR handle, Cursor cursor);
// The pointer's shape, and whether it shows.
void setPointer(HCURSOR handle, bool showing);
// SM_CXCURSOR and SM_CYCURSOR.
void setCursorSize(int width, int height);

// The calls of that name the cursor and GDI stand-ins have had, failed ones too.
unsigned cursorCalls(std::string_view function);
// Of every function of <wincursor.h> and <wingdiobjects.h>.
unsigned allCursorCalls();
// DCs and bitmaps not yet deleted or released.
std::size_t liveGdiObjects();

void resetCursors();

} // namespace sim
