/*
 * Gives a test a 32-bit GDI surface whose pixels it can read straight from memory. The object owns
 * the DC and the bitmap, so the handles it gives out end with it.
 */
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// A memory DC with a top-down DIB section of the size selected, deleted at the end.
class DibSurface
{
public:
    DibSurface(LONG width, LONG height, uint32_t fill) : width_(width), height_(height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // The negative height puts the top row first, so pixel (x, y) is at y * width + x; rows of
        // 32-bit pixels need no padding.
        info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        section_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint32_t*>(bits);
        old_ = SelectObject(dc_, section_);
        std::fill_n(bits_, size_t(width) * size_t(height), fill);
    }
    ~DibSurface()
    {
        // GDI does not delete a bitmap still selected into a DC, so the old one goes back first.
        SelectObject(dc_, old_);
        DeleteObject(section_);
        DeleteDC(dc_);
    }

    HDC dc() const { return dc_; }
    HBITMAP section() const { return section_; }
    std::vector<uint32_t> pixels() const
    {
        return {bits_, bits_ + size_t(width_) * size_t(height_)};
    }

private:
    LONG width_;
    LONG height_;
    HDC dc_;
    HBITMAP section_;
    HGDIOBJ old_;
    uint32_t* bits_;
};
