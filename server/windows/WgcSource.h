#pragma once

#include "runtime/CaptureInterfaces.h"
#include "windows/ICaptureSource.h"

#include <d3d11.h>

#include <cstdint>
#include <memory>

namespace Vonari {

class Clock;
class SharedCaptureTarget;

struct WgcState;

// The chosen display through Windows.Graphics.Capture: a capture item of the monitor, a
// free-threaded frame pool of two buffers on a Direct3D device of its own and a capture
// session. Each grab takes the newest frame as a texture, with the compositor's dirty regions
// where the system reports them. The runtime is bound at run time, not linked.
class WgcSource final : public ICaptureSource
{
public:
    // Captures the display target names while it is attached, its restarts paced on clock.
    WgcSource(const SharedCaptureTarget& target, Clock& clock);
    ~WgcSource() override;

    WgcSource(const WgcSource&) = delete;
    WgcSource& operator=(const WgcSource&) = delete;

    // A failure is told unless its cause was told last and the source has not started since.
    bool start() override;
    void stop() override;
    const char* name() const override { return "Windows.Graphics.Capture"; }
    ID3D11Device* device() const override;
    ID3D11DeviceContext* context() const override;
    RECT rect() const override;
    void size(int32_t& width, int32_t& height) const override;
    // Restarts on another display or rectangle, and says so also when that start failed.
    bool displayChanged() override;
    // A stopped source is started again, at most once a second.
    int32_t grab(const FrameCallback& callback) override;
    void setTargetSize(int32_t, int32_t) override {}
    void noteDamage(bool) override {}

private:
    // The steps of start, each false (having written its line, where it has one) on failure.
    bool openDevices();
    bool openCapture();
    void configureSession();
    // A frame taken from the pool, to the callback; the caller closes it.
    int32_t handOver(WinRt::IDirect3D11CaptureFrame& frame, const FrameCallback& callback);
    // The frame's dirty regions clipped to its content; false when it reports none.
    bool collectDirtyRegions(WinRt::IDirect3D11CaptureFrame& frame);

    const SharedCaptureTarget& target_;
    const std::unique_ptr<WgcState> state_;
};

// Whether Windows.Graphics.Capture can be used here: a Windows build after 18361, combase.dll
// with the activation calls, a usable runtime apartment on this thread (left again) and the
// session's IsSupported. Asks the system afresh; wgcSupported() keeps the answer.
bool probeWgcSupport();

} // namespace Vonari
