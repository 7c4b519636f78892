#pragma once

#include "core/SysCapture.h"

namespace Vonari {

// The part of a test capture that is the same for all of them: it starts at once, has no
// pointer, takes no forced size and never sees its display change.
class CursorlessCapture : public SysCapture
{
public:
    bool start() override { return true; }
    void stop() override {}
    bool copyRect(const Rect&, Image&) override { return false; }
    bool cursorShape(Image&, std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
    bool cursorChanged() override { return false; }
    void cursorPos(int32_t& x, int32_t& y) const override { x = y = -1; }
    uint64_t cursorSerial() const override { return 0; }
    bool setResize(int32_t, int32_t) override { return false; }
    bool displayChanged() override { return false; }
};

} // namespace Vonari
