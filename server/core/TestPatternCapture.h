#pragma once

#include "base/Clock.h"
#include "base/Image.h"
#include "core/SysCapture.h"

#include <atomic>
#include <cstdint>

namespace Vonari {

// A capture plugin that serves a synthetic picture instead of the screen, so that the whole
// streaming path runs without a desktop. The picture changes ten times a second at most: a
// moving checkerboard under fixed colour cells, ramps and hashed details.
class TestPatternCapture : public SysCapture
{
public:
    static constexpr int64_t kTickNs = 100'000'000;

    TestPatternCapture(int32_t width, int32_t height, Clock& clock);

    // False for a size without pixels.
    bool start() override;
    void stop() override {}
    CaptureSize size() const override { return {width, height}; }
    // The rectangle is clipped to the picture and the image sized to what is left; false
    // when nothing is.
    bool copyRect(const Rect& rect, Image& image) override;
    bool copyFrame(Image& image) override;
    bool copyStale(const Region& stale, Image& image) override;
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override;
    // Steps the tick every 100 ms; the whole picture while a redraw is pending.
    Region grab() override;
    bool cursorShape(Image&, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
    bool cursorChanged() override { return false; }
    void cursorPos(int32_t& x, int32_t& y) const override;
    uint64_t cursorSerial() const override { return 0; }
    CaptureSize nativeSize() const override { return {}; }
    bool setResize(int32_t, int32_t) override { return false; }
    bool displayChanged() override { return false; }

private:
    void redrawIfDue();
    void draw();

    Clock& clock;
    int32_t width;
    int32_t height;
    Image pattern;
    std::atomic<int32_t> tick{0};
    bool redraw = true;
    int64_t lastTickNs;
};

} // namespace Vonari
