/*
 * Acts on what a client sends: keys and pointer events go to the input object, update requests to
 * the damage tracker, and panel reports out as signals. The panel rate also sets the frame
 * interval, as a whole number of panel refreshes per frame. An oversized message ends the link.
 */
#include "core/RfbProtocol.h"

#include "base/ServerOptions.h"
#include "core/RfbInput.h"
#include "core/SysCapture.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"

#include <algorithm>
#include <cstdio>

namespace Vonari {

namespace {

constexpr int32_t kSlowestPanelHz = 30;
constexpr int32_t kFastestPanelHz = 240;
constexpr int64_t kMicrosPerSecond = 1'000'000;

} // namespace

bool RfbProtocol::readMessage()
{
    // Without a link the reader is not called and the answer is false.
    return link && reader.readMessage();
}

void RfbProtocol::onOversizedMessage(int64_t bytes)
{
    std::fprintf(stderr, "oversized message (%lld bytes), disconnecting\n",
                 static_cast<long long>(bytes));
    dropLink();
}

void RfbProtocol::onKeyEvent(uint32_t keysym, bool down)
{
    input->key(keysym, down);
}

void RfbProtocol::onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y,
                                  uint16_t width, uint16_t height)
{
    // Rect takes top, left, bottom, right. The sums are made in 32 bits, so x 65535 with width
    // 65535 gives 131070 instead of wrapping.
    damage.takeRequest(incrementalRequest, Rect{y, x, int32_t(y) + height, int32_t(x) + width});
    // The client asks for everything again, so nothing it was believed to hold counts.
    EncoderSet* encoderSet = encodings.encoders();
    if (!incrementalRequest && encoderSet && encoderSet->currentEncoder())
        encoderSet->currentEncoder()->resetModel();
}

void RfbProtocol::onPointerEvent(uint8_t mask, uint16_t x, uint16_t y)
{
    // While the capture plugin is being replaced the values last given stay.
    InputGeometry geometry = input->geometry();
    if (FramePump* pump = framePump()) {
        // The capture lock ends with this block, so the input calls below run without it.
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture())
            geometry = inputGeometry(*plugin);
    }
    // Comes before the pointer event, so that the event is handled with the current geometry.
    input->updateGeometry(geometry);
    input->pointer(x, y, mask);
}

void RfbProtocol::onPanelRate(uint8_t hertz)
{
    // Both limits are accepted: 30 and 240 pass, 29 and 241 do not. A refused rate leaves the
    // frame interval as it was and emits nothing.
    if (hertz < kSlowestPanelHz || hertz > kFastestPanelHz) {
        std::printf("client reported invalid refresh rate: %dHz, ignoring\n", int(hertz));
        return;
    }
    // Over a network link the video rate stays at or below the ceiling by sending one frame
    // every few refreshes.
    const int32_t ceiling = options().videoCeilingHz;
    int32_t refreshesPerFrame = 1;
    // Rounding up keeps the rate under the ceiling: 120 Hz with a ceiling of 50 gives (120 + 49) /
    // 50 = 3 refreshes, which is 40 frames a second.
    if (link->isNetwork() && ceiling > 0 && ceiling < hertz)
        refreshesPerFrame = std::max(2, (hertz + ceiling - 1) / ceiling);
    // In whole microseconds, the fraction dropped: 3 refreshes at 120 Hz make 25000, 1 refresh at
    // 60 Hz makes 16666.
    const int64_t interval = int64_t(refreshesPerFrame) * kMicrosPerSecond / hertz;
    setFrameInterval(interval);
    emit clientPanelRate(int(hertz));
    std::printf("client panel %dHz -> video %gHz (%gms, one frame every %d refresh%s)%s\n",
                int(hertz), double(kMicrosPerSecond) / double(interval), double(interval) / 1000,
                int(refreshesPerFrame), refreshesPerFrame != 1 ? "es" : "",
                refreshesPerFrame >= 2 ? " - network ceiling" : "");
}

void RfbProtocol::onOrientation(bool portrait)
{
    std::printf("client orientation: %s\n", portrait ? "portrait" : "landscape");
    emit clientOrientationReceived(portrait);
}

void RfbProtocol::onBacklight(uint8_t level)
{
    onPanelLevel("client backlight: ", level, &RfbProtocol::clientBacklightReceived);
}

void RfbProtocol::onWarmth(uint8_t level)
{
    onPanelLevel("client warmth: ", level, &RfbProtocol::clientWarmthReceived);
}

// The signal to emit comes in as a member pointer, so backlight and warmth share this path.
void RfbProtocol::onPanelLevel(const char* label, uint8_t level,
                               void (RfbProtocol::*received)(int))
{
    std::printf("%s%d%%\n", label, int(level));
    emit(this->*received)(int(level));
}

} // namespace Vonari
