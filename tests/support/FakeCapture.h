#pragma once

#include "support/CursorlessCapture.h"

#include <optional>
#include <utility>

namespace Vonari {

// A capture plugin whose geometry the test sets; it produces no pixels.
class FakeCapture : public CursorlessCapture
{
public:
    CaptureSize outputSize{1584, 1184};
    CaptureSize native{1584, 1184};
    int32_t desktop[4] = {0, 0, 1584, 1184}; // left, top, right, bottom
    double scale = 1.0;

    CaptureSize size() const override { return outputSize; }
    bool copyFrame(Image&) override { return false; }
    void geometry(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override
    {
        left = desktop[0];
        top = desktop[1];
        right = desktop[2];
        bottom = desktop[3];
    }
    Region grab() override { return {}; }
    double displayScale() const override { return scale; }
    CaptureSize nativeSize() const override { return native; }

    // A display that moved or changed its size, which the plug-in adopts only once the server
    // asks whether the display changed, as the Windows capture does.
    std::optional<CaptureSize> movedNative;
    bool displayChanged() override
    {
        if (!movedNative)
            return false;
        native = *std::exchange(movedNative, std::nullopt);
        return true;
    }

    // The test raises the size change as a plug-in would.
    using SysCapture::raiseSizeChange;
};

} // namespace Vonari
