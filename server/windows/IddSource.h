#pragma once

#include "windows/ICaptureSource.h"
#include "windows/IddFrameClient.h"

#include <windows.h>

#include <cstdint>

namespace Vonari {

class Clock;
class SharedCaptureTarget;

// The desktop of the virtual monitor as the virtual display driver hands it over: each grab
// lends the callback the ring slot the driver announced, held for the callback's copy, with
// the rectangles the driver reported. A channel once lost stays lost for this source; capture
// restarted builds a new one.
class IddSource final : public ICaptureSource
{
public:
    // The virtual display's frames, placed where target's display lies on the desktop; the
    // wait for the first ring is timed on clock.
    IddSource(const SharedCaptureTarget& target, Clock& clock) : target_(target), clock_(clock)
    {
    }
    ~IddSource() override;

    IddSource(const IddSource&) = delete;
    IddSource& operator=(const IddSource&) = delete;

    // Waits up to 2 seconds for the driver's first ring.
    bool start() override;
    void stop() override;
    const char* name() const override { return "virtual display driver"; }
    ID3D11Device* device() const override { return client_.device(); }
    ID3D11DeviceContext* context() const override { return client_.context(); }
    RECT rect() const override { return outputRect_; }
    void size(int32_t& width, int32_t& height) const override;
    bool displayChanged() override { return false; }
    int32_t grab(const FrameCallback& callback) override;
    void setTargetSize(int32_t, int32_t) override {}
    void noteDamage(bool) override {}

private:
    // The captured display's rectangle, kept when no display is found.
    void refreshOutputRect();

    IddFrameClient client_;
    const SharedCaptureTarget& target_;
    Clock& clock_;
    RECT outputRect_{};
    bool lossReported_ = false;
};

} // namespace Vonari
