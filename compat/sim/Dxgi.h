#pragma once

// The machine's graphics infrastructure (<dxgi.h>, <dxgi1_2.h>), as tests set it up and inspect
// it.
//
// What it models: adapters and outputs are views of the displays (<sim/Displays.h>): an adapter
// for each adapterLuid, in the order the displays first name it, the first of them the default
// adapter of D3D11CreateDevice; an output for each display of the adapter, in display order,
// with its device name, desktop coordinates, whether it is attached, and its rotation. Each
// output has a desktop image stored as its monitor scans it, in the display's desktopFormat: the
// display's width × height, or height × width for ROTATE90 (the desktop turned a quarter
// counter-clockwise) and ROTATE270 (a quarter clockwise); all bytes 0 at first.
//
// Desktop Duplication: DuplicateOutput takes a device made on the output's adapter and an
// attached output nothing else duplicates (E_INVALIDARG otherwise, DXGI_ERROR_UNSUPPORTED for
// a detached one). Its first frame is the whole image; then each present adds a frame with its
// move and dirty rectangles, and a pointer move without a present makes a frame with
// LastPresentTime 0. AcquireNextFrame waits on the machine's clock, hands out the desktop image
// as a texture of the duplication's device holding the image as it is then, and refuses
// (DXGI_ERROR_INVALID_CALL) while the previous frame is not released; the rectangle calls answer
// DXGI_ERROR_MORE_DATA, with the size required, for a short buffer. Once access is lost every
// call on the duplication but Release answers DXGI_ERROR_ACCESS_LOST. A change of a display's
// mode (its size, rotation or desktop format, however made) loses the access of its duplication
// and gives the output a desktop image of the new mode, all 0 until a present; the output
// duplicated again hands that out.
//
// The factory is also IDXGIFactory4, whose EnumAdapterByLuid finds the adapter the displays
// name with that LUID (a test that wants two adapters adds displays of two LUIDs); a device's
// IDXGIDevice answers the adapter it was made on.
//
// Can be made to fail (sim::failNext): CreateDXGIFactory1, IDXGIFactory4::EnumAdapterByLuid,
// IDXGIOutput::GetDesc, IDXGIOutput::QueryInterface, IDXGIOutput1::DuplicateOutput and
// IDXGIOutputDuplication::AcquireNextFrame, ::GetFrameMoveRects and ::GetFrameDirtyRects.

#include <dxgi1_4.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

// One present on an output's desktop, in the coordinates of its stored image. The rectangles
// are reported as they are given, also where they reach past the image.
struct DesktopPresent
{
    // The whole stored image afterwards, packed rows; empty: the pixels stay as they are.
    std::vector<uint8_t> pixels;
    std::vector<DXGI_OUTDUPL_MOVE_RECT> moves;
    std::vector<RECT> dirty;
};

// The functions below throw std::invalid_argument for a device name no display has or pixels
// that are not the image's packed rows.
void presentDesktop(std::u16string_view deviceName, const DesktopPresent& present);
void movePointer(std::u16string_view deviceName, POINT position);
// The next frame with a present reports this TotalMetadataBufferSize instead of the size its
// rectangles take.
void misreportMetadataSize(std::u16string_view deviceName, UINT bytes);
// The output's duplication loses its access, as on a switch of desktops.
void loseDesktopAccess(std::u16string_view deviceName);

std::vector<uint8_t> desktopPixels(std::u16string_view deviceName);
bool outputDuplicated(std::u16string_view deviceName);
// Acquired and not yet released.
bool desktopFrameHeld(std::u16string_view deviceName);

} // namespace sim
