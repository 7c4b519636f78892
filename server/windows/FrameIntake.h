#pragma once

#include "base/Image.h"
#include "base/Rect.h"
#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"
#include "windows/ComRef.h"
#include "windows/GpuReducer.h"
#include "windows/ICaptureSource.h"

#include <d3d11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Vonari {

class Clock;

// Everything between a capture source and the frame the capture plug-in composes from: it
// starts a source, pumps it once a capture turn and turns each Grab into a packed BGRX frame in
// the desktop's orientation (frameBuffer) or a ready-made image (directImage), reading texture
// frames back through staging textures that stay while size and format do. Called under the
// capture lock only; no thread or lock of its own.
class FrameIntake
{
public:
    // What a pump did, as the source's grab answered.
    static constexpr int32_t kNoFrame = ICaptureSource::kNoFrame;
    static constexpr int32_t kFrameTaken = ICaptureSource::kFrameTaken;
    static constexpr int32_t kImageUnchanged = ICaptureSource::kImageUnchanged;
    // Partial staging copies allowed after a full one.
    static constexpr int32_t kPartialBudget = 120;

    // Builds and starts a source; none when nothing would start.
    using SourceChooser = std::function<std::unique_ptr<ICaptureSource>()>;

    // Sources come from chooser; the waits for a reduction and the spans measured are timed on
    // clock.
    FrameIntake(const CaptureSettings& settings, SourceChooser chooser, Clock& clock);
    FrameIntake(const FrameIntake&) = delete;
    FrameIntake& operator=(const FrameIntake&) = delete;
    ~FrameIntake();

    // Gets a source (three tries, 500 ms apart) and waits about a second for a first frame;
    // false only when no source would start.
    bool start();
    // Lets go of the source, its device's objects and the frame; the geometry, the output size
    // and the frame count stay.
    void stop();
    // One grab of the source: kNoFrame, kFrameTaken or kImageUnchanged.
    int32_t pump();
    // Adopts a change of the source's display; false when there was none.
    bool displayChanged();
    // Sets the forced output size; 0 or a negative value switches it off. The frame held is
    // fitted to it at the next pump. Always true.
    bool setResize(int32_t width, int32_t height);
    // As setResize, without a word on the console.
    void forceOutputSize(CaptureSize forced);
    // The size frames are now handed out at, when the composed output found a new one.
    void setOutputSize(CaptureSize output);
    // Whether the frame size changed (a pump or a display change saw it) since the last call.
    bool takeSizeChange() { return std::exchange(sizeChangeRaised, false); }

    // The forced output size when in force, else the size frames are handed out at.
    CaptureSize size() const;
    // The captured display on the virtual desktop.
    RECT geometry() const { return sourceRect; }
    // The current frame's size in the desktop's orientation.
    CaptureSize nativeSize() const;
    bool resizeInForce() const { return resizeWidth > 0 && resizeHeight > 0; }

    // The frame: directImage when directValid, else frameBuffer (frameWidth x frameHeight,
    // packed rows) when it is not empty. frameBufferValid: frameBuffer holds a complete frame
    // of the current size, which a partial copy may build on.
    const std::vector<uint8_t>& frameBuffer() const { return frameBuffer_; }
    bool frameBufferValid() const { return frameBufferValid_; }
    const Image& directImage() const { return directImage_; }
    bool directValid() const { return directValid_; }
    // Frames taken since construction.
    uint64_t frameCount() const { return frameCount_; }

    // The last frame's damage as its source described it (rectangles in the desktop's
    // orientation, clipped to the frame), valid until damageTaken.
    bool damageValid() const { return damageValid_; }
    bool wholeFrame() const { return wholeFrame_; }
    bool unchanged() const { return unchanged_; }
    const std::vector<Rect>& dirtyRects() const { return dirtyRects_; }
    // The source's damage is not to be used: its device changed or a turn yielded no frame
    // since a new frame was last seen.
    bool distrustSource() const { return distrustSource_; }
    // A grab saw a new frame: the source's damage may be used again.
    void trustSource();
    // A grab worked out its damage: the source's description is used up, and the source hears
    // whether anything changed.
    void damageTaken(bool changed);

private:
    struct StagingTexture
    {
        ComRef<ID3D11Texture2D> texture;
        int32_t width = 0;
        int32_t height = 0;
        int32_t format = 0;

        void release();
    };

    // How a frame meant for the GPU reducer went.
    enum class Reduction { Delivered, Missed, CpuFit };

    bool onGrab(const Grab& grab);
    void tookFrame();
    bool reductionWanted(const Grab& grab);
    Reduction reduce(const Grab& grab);
    // Polls the oldest pending reduction for up to waitNs (once at least); true when one became
    // directImage.
    bool deliverReduction(int64_t waitNs);
    // The frame held is a reduction to another size than the one now wanted.
    bool heldReductionUnfit() const;
    // Reads the frame the reducer last took into frameBuffer, for the CPU to fit it; false
    // when there is none or the copy failed.
    bool readBackReducerInput();
    void adoptSourceDevice();
    void refreshFromSource();
    void sizeChange();
    void releaseDeviceObjects();
    bool ensureStaging(StagingTexture& slot, int32_t width, int32_t height, int32_t format,
                       const char* label);
    bool partialCopyAllowed(const Grab& grab) const;
    bool readBackStaging(const Grab& grab);
    bool convertSource(const Grab& grab, bool halfFloat);
    void copyRotated(const uint8_t* source, int64_t pitch, int32_t width, int32_t height);
    bool sourceMayPreFit() const;

    const bool hideCursorInCapture;
    const bool virtualCursor;
    const bool hardwareDirtyRects;
    const SourceChooser chooser;
    Clock& clock;
    int32_t resizeWidth;
    int32_t resizeHeight;

    std::unique_ptr<ICaptureSource> source;
    FrameCallback callback;
    ID3D11Device* device = nullptr;         // borrowed from the source
    ID3D11DeviceContext* context = nullptr; // borrowed from the source
    StagingTexture staging;
    StagingTexture sourceStaging;
    GpuReducer reducer;
    // Reductions in the ring older than a frame handed out since: read and dropped.
    int32_t staleReductions = 0;
    Image staleImage;

    RECT sourceRect{};
    int32_t rotation = 1;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;

    bool sizeChangeRaised = false;

    bool damageValid_ = false;
    bool wholeFrame_ = false;
    bool unchanged_ = false;
    std::vector<Rect> dirtyRects_;
    bool distrustSource_ = false;

    uint64_t frameCount_ = 0;
    std::vector<uint8_t> frameBuffer_;
    bool frameBufferValid_ = false;
    int32_t partialBudget = 0;
    Image directImage_;
    bool directValid_ = false;
    std::vector<uint8_t> scratch;

    int64_t grabStartNs = 0;
    int64_t callbackNs = 0;
    bool awaitingCallback = false;
};

} // namespace Vonari
