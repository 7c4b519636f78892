#pragma once

#include "windows/SysCapture.h"

namespace Vonari {

// A capture plugin whose geometry the test sets; it produces no pixels.
class FakeCapture : public SysCapture
{
public:
    CaptureSize outputSize{1584, 1184};
    CaptureSize native{1584, 1184};
    int32_t desktop[4] = {0, 0, 1584, 1184}; // left, top, right, bottom
    double scale = 1.0;

    bool start() override { return true; }
    void stop() override {}
    CaptureSize size() const override { return outputSize; }
    bool copyRect(const Rect&, Image&) override { return false; }
    bool copyFrame(Image&) override { return false; }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = desktop[0];
        top = desktop[1];
        right = desktop[2];
        bottom = desktop[3];
    }
    Region grab() override { return {}; }
    bool cursorShape(Image&, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
    bool cursorChanged() override { return false; }
    void cursorPos(int32_t& x, int32_t& y) const override { x = y = -1; }
    uint64_t cursorSerial() const override { return 0; }
    double displayScale() const override { return scale; }
    CaptureSize nativeSize() const override { return native; }
    bool setResize(int32_t, int32_t) override { return false; }
    bool displayChanged() override { return false; }
};

} // namespace Vonari
