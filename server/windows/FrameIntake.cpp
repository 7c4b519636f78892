/*
 * Pulls one frame per pump out of a capture source and keeps it either in frameBuffer_, as packed
 * rows turned upright, or in directImage_, as a view of the source's pixels or a picture reduced
 * on the GPU. The source's grab calls back into onGrab, which picks a path by what the grab
 * carries; a path that yields a frame raises frameCount_, and pump judges the turn by that count.
 * Device and context are borrowed from the source, so adoptSourceDevice has to notice a new device
 * before a texture is copied. The validity flags decide whether a later grab may skip, build on or
 * must replace the frame held.
 */
#include "windows/FrameIntake.h"

#include "base/Clock.h"
#include "base/FlightClock.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "base/Log.h"
#include "base/Profiling.h"
#include "encoders/ColorSIMD.h"
#include "windows/CaptureFit.h"
#include "windows/HresultBits.h"

#include <dxgitype.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace Vonari {
namespace {

constexpr int kSourceTries = 3;
constexpr std::chrono::milliseconds kSourceRetryPause{500};
constexpr int kFirstFramePumps = 100;
constexpr std::chrono::milliseconds kFirstFramePumpPause{10};
constexpr std::size_t kMaxPartialRects = 64;
// How long a frame waits for its reduction before the capture turn goes on without it.
constexpr int64_t kReductionWaitNs = 2'000'000;
// The GPU signals no event a thread could wait on: a reduction not finished is asked again
// after this much time.
constexpr int64_t kReductionPollNs = 100'000;

// The sample is recorded as it ends, so its start is found by counting the duration back from now.
// A negative duration becomes 0, since the cast to unsigned would turn it into an enormous one.
void pushSample(FlightKind kind, int64_t durationNs)
{
    const uint64_t wallNs = uint64_t(std::max<int64_t>(durationNs, 0));
    FlightRecorder::push(kind, flightNowNs() - wallNs, wallNs, 0, 0);
}

bool isTurned(int32_t rotation)
{
    return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

// Unspecified and identity: the frame is stored as the desktop shows it.
bool isUpright(int32_t rotation)
{
    return rotation == DXGI_MODE_ROTATION_UNSPECIFIED || rotation == DXGI_MODE_ROTATION_IDENTITY;
}

// rotateBGRA's turn that brings a frame stored at this rotation back to the desktop's
// orientation.
int turnFor(int32_t rotation)
{
    switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
        return 1;
    case DXGI_MODE_ROTATION_ROTATE180:
        return 2;
    case DXGI_MODE_ROTATION_ROTATE270:
        return 3;
    default:
        return 0;
    }
}

// Desktop Duplication hands over its surface's format; B8G8R8X8 textures copy only into
// B8G8R8X8 staging, and the bytes read back the same either way.
int32_t stagingFormatFor(int32_t frameFormat)
{
    return frameFormat == DXGI_FORMAT_B8G8R8X8_UNORM ? DXGI_FORMAT_B8G8R8X8_UNORM
                                                     : DXGI_FORMAT_B8G8R8A8_UNORM;
}

// Copies the row pixels of one rectangle between buffers of different row pitches.
void copyRectRows(const uint8_t* source, std::size_t sourcePitch, uint8_t* destination,
                  std::size_t destinationPitch, const Rect& rect)
{
    const std::size_t bytes = std::size_t(rect.width()) * 4;
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        std::memcpy(destination + std::size_t(y) * destinationPitch + std::size_t(rect.left) * 4,
                    source + std::size_t(y) * sourcePitch + std::size_t(rect.left) * 4, bytes);
}

} // namespace

void FrameIntake::StagingTexture::release()
{
    texture.reset();
    width = 0;
    height = 0;
    format = 0;
}

FrameIntake::FrameIntake(const CaptureSettings& settings, SourceChooser sourceChooser,
                         Clock& clock)
    : hideCursorInCapture(settings.hideCursorInCapture),
      virtualCursor(settings.virtualCursor),
      hardwareDirtyRects(settings.hardwareDirtyRects),
      chooser(std::move(sourceChooser)),
      clock(clock),
      resizeWidth(settings.resizeWidth),
      resizeHeight(settings.resizeHeight),
      callback([this](const Grab& grab) { return onGrab(grab); })
{
}

FrameIntake::~FrameIntake()
{
    stop();
}

bool FrameIntake::start()
{
    const int64_t startNs = clock.nowNs();
    for (int tries = 0; source == nullptr; ++tries) {
        if (tries == kSourceTries) {
            logError("no way to capture this screen");
            return false;
        }
        if (tries > 0)
            clock.pause(kSourceRetryPause);
        source = chooser();
    }
    refreshFromSource();
    if (resizeInForce()) {
        outputWidth = resizeWidth;
        outputHeight = resizeHeight;
    } else {
        outputWidth = frameWidth;
        outputHeight = frameHeight;
    }
    logOutput("awaiting frame...");
    bool received = false;
    for (int pumps = 0; pumps < kFirstFramePumps && !received; ++pumps) {
        received = pump() == kFrameTaken;
        if (!received)
            clock.pause(kFirstFramePumpPause);
    }
    const long long ms = (clock.nowNs() - startNs) / 1'000'000;
    if (received)
        logOutput("received %lldms: %dx%d[100%%]", ms, outputWidth, outputHeight);
    else
        logOutput("no frame yet after %lldms: %dx%d (idle desktop; capturing on first change)",
                  ms, outputWidth, outputHeight);
    return true;
}

// The reducer and the staging textures go before the source, because the device and context they
// were made with belong to it.
void FrameIntake::stop()
{
    releaseDeviceObjects();
    device = nullptr;
    context = nullptr;
    source.reset();
    frameBuffer_ = {};
    frameBufferValid_ = false;
    directImage_ = Image{};
    directValid_ = false;
    partialBudget = 0;
}

int32_t FrameIntake::pump()
{
    if (source == nullptr)
        return kNoFrame;
    // Told anew at each pump, so a forced size changed in between reaches the source before its
    // next grab; 0x0 stands for no target.
    if (sourceMayPreFit())
        source->setTargetSize(resizeWidth, resizeHeight);
    else
        source->setTargetSize(0, 0);
    const int32_t oldWidth = frameWidth;
    const int32_t oldHeight = frameHeight;
    const uint64_t takenBefore = frameCount_;
    grabStartNs = clock.nowNs();
    // Within the grab only onGrab clears this, and only while profiling. Still set afterwards, it
    // means the callback never ran and the whole grab was waiting; otherwise the time since the
    // callback counts as acquiring.
    awaitingCallback = true;
    const int32_t result = source->grab(callback);
    if (profilingEnabled) {
        if (awaitingCallback)
            pushSample(FlightKind::Wait, clock.nowNs() - grabStartNs);
        else
            pushSample(FlightKind::Acquire, clock.nowNs() - callbackNs);
    }
    awaitingCallback = false;
    refreshFromSource();
    // An idle desktop hands over no frame: the last change's reduction, had it missed its wait,
    // would never be read. A turn without a frame has already waited on its source.
    if (frameCount_ == takenBefore && reducer.pending() > 0 && deliverReduction(0))
        ++frameCount_;
    // Nor would a new forced size reach the frame held, reduced to the old one.
    if (frameCount_ == takenBefore && heldReductionUnfit() && readBackReducerInput())
        ++frameCount_;
    if (frameWidth != oldWidth || frameHeight != oldHeight)
        sizeChange();
    // After a turn that failed, the next rectangles may not cover all that changed since the frame
    // held, so the source's damage stays distrusted until trustSource.
    if (result != kFrameTaken && result != kImageUnchanged) {
        damageValid_ = false;
        distrustSource_ = true;
    }
    // A source answers "unchanged" for a frame whose only news is the pointer even when that
    // frame is the first the intake could use since a change, a new size or a new device: a
    // frame taken is new, and whatever viewed the last one may no longer be there.
    if (frameCount_ != takenBefore)
        return kFrameTaken;
    // Should the source claim a frame the intake could not use, say after a failed readback, the
    // turn comes out as kNoFrame.
    return result == kImageUnchanged ? kImageUnchanged : kNoFrame;
}

bool FrameIntake::displayChanged()
{
    if (source == nullptr || !source->displayChanged())
        return false;
    refreshFromSource();
    logOutput("display changed: %dx%d", frameWidth, frameHeight);
    sizeChange();
    return true;
}

bool FrameIntake::setResize(int32_t width, int32_t height)
{
    logOutput("setResize: %dx%d", width, height);
    forceOutputSize({width, height});
    return true;
}

void FrameIntake::forceOutputSize(CaptureSize forced)
{
    const bool wasInForce = resizeInForce();
    const CaptureSize before{resizeWidth, resizeHeight};
    resizeWidth = forced.width;
    resizeHeight = forced.height;
    // Only a change in effect goes further: from 0x0 to -1x5 the resize is off before and after,
    // so the new values are stored and nothing else happens.
    if (resizeInForce() == wasInForce && (!wasInForce || before == forced))
        return;
    // Reductions to the old size are not to be handed out.
    staleReductions = reducer.pending();
    // Without a forced size, frames go out at the size of the frame held.
    if (!resizeInForce() && frameWidth > 0 && frameHeight > 0) {
        outputWidth = frameWidth;
        outputHeight = frameHeight;
    }
}

void FrameIntake::setOutputSize(CaptureSize output)
{
    outputWidth = output.width;
    outputHeight = output.height;
}

void FrameIntake::trustSource()
{
    distrustSource_ = false;
}

void FrameIntake::damageTaken(bool changed)
{
    damageValid_ = false;
    dirtyRects_.clear();
    if (source != nullptr)
        source->noteDamage(changed);
}

CaptureSize FrameIntake::size() const
{
    if (resizeInForce())
        return {resizeWidth, resizeHeight};
    return {outputWidth, outputHeight};
}

CaptureSize FrameIntake::nativeSize() const
{
    return {frameWidth, frameHeight};
}

bool FrameIntake::sourceMayPreFit() const
{
    return resizeInForce() && (hideCursorInCapture || virtualCursor);
}

// staleReductions counts slots in the reducer's ring, so it has to fall to 0 with them; left
// standing, it would have the next device's first reductions thrown away as stale.
void FrameIntake::releaseDeviceObjects()
{
    reducer.release();
    staleReductions = 0;
    staging.release();
    sourceStaging.release();
}

// The old device's objects are released before its pointers are replaced, then everything that
// rests on earlier frames is marked invalid: the first texture read back from the new device is
// copied whole, and the source's damage is distrusted. Without a context onGrab turns textures
// down.
void FrameIntake::adoptSourceDevice()
{
    if (source->device() == device)
        return;
    releaseDeviceObjects();
    directValid_ = false;
    frameBufferValid_ = false;
    partialBudget = 0;
    damageValid_ = false;
    distrustSource_ = true;
    device = source->device();
    context = source->context();
    if (device != nullptr && context != nullptr)
        reducer.attach(device, context);
}

void FrameIntake::refreshFromSource()
{
    adoptSourceDevice();
    sourceRect = source->rect();
    int32_t width = 0;
    int32_t height = 0;
    source->size(width, height);
    if (width > 0 && height > 0) {
        frameWidth = width;
        frameHeight = height;
    }
}

// The frame's bytes stay in place, but with both flags down onGrab no longer counts a frame as
// held and partialCopyAllowed refuses to build on it. The raised flag stays up until
// takeSizeChange reads it, so several changes in between count as one.
void FrameIntake::sizeChange()
{
    if (!resizeInForce()) {
        outputWidth = frameWidth;
        outputHeight = frameHeight;
    }
    frameBufferValid_ = false;
    directValid_ = false;
    sizeChangeRaised = true;
}

// Returns true when the grab produced a new frame. The order of the tests matters: first a grab
// without news, then CPU pixels, then texture formats that need converting, then the GPU
// reduction, and last the plain readback, which also serves frames the reducer turned down.
bool FrameIntake::onGrab(const Grab& grab)
{
    if (profilingEnabled && awaitingCallback) {
        callbackNs = clock.nowNs();
        pushSample(FlightKind::Wait, callbackNs - grabStartNs);
        awaitingCallback = false;
    }
    rotation = grab.rotation;
    damageValid_ = grab.damageValid;
    wholeFrame_ = grab.wholeFrame;
    unchanged_ = grab.unchanged;
    dirtyRects_.assign(grab.dirty, grab.dirty + grab.dirtyCount);

    // A source that made its device anew within this grab hands over a texture of the new
    // device; the context of the old one may already be gone, and the frame held came from it.
    if (grab.texture != nullptr)
        adoptSourceDevice();

    const bool turned = isTurned(grab.rotation);
    const int32_t orientedWidth = turned ? grab.height : grab.width;
    const int32_t orientedHeight = turned ? grab.width : grab.height;
    const bool sameSize = orientedWidth == frameWidth && orientedHeight == frameHeight;
    // A direct image counts as held only at the forced size of now; after a change of that size, a
    // grab without news falls through and its picture is taken after all.
    const bool frameHeld =
        (frameBufferValid_ && !frameBuffer_.empty()) ||
        (directValid_ && resizeInForce() && directImage_.width == resizeWidth &&
         directImage_.height == resizeHeight);
    if (!grab.newImage && sameSize && frameHeld) {
        // Nothing new to reduce, but a reduction still in the ring may be read now.
        if (reducer.pending() == 0 || !deliverReduction(kReductionWaitNs))
            return false;
        ++frameCount_;
        return true;
    }

    if (grab.pixels != nullptr) {
        // Image::wrap is given no pitch, so only packed rows qualify: 1920 pixels need a pitch of
        // exactly 7680 bytes.
        if (grab.cpuStable && grab.pitch == int64_t(grab.width) * 4) {
            // The source keeps these pixels until its next grab, so a view stands for a copy.
            directImage_.wrap(const_cast<uint8_t*>(grab.pixels), grab.width, grab.height,
                              kFrameFormat);
            directValid_ = true;
            frameWidth = grab.width;
            frameHeight = grab.height;
            frameBufferValid_ = false;
        } else {
            copyRotated(grab.pixels, grab.pitch, grab.width, grab.height);
            frameBufferValid_ = true;
            partialBudget = kPartialBudget;
            directValid_ = false;
        }
        tookFrame();
        return true;
    }
    if (grab.texture == nullptr || context == nullptr)
        return false;

    const bool swap =
        grab.format == DXGI_FORMAT_R8G8B8A8_UNORM || grab.format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    // These formats cannot be copied into the B8G8R8A8 staging texture, so they have a slot of
    // their own and are converted on the CPU. Only two cases get in here, hence "not swap" means
    // half floats.
    if (swap || grab.format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
        if (!ensureStaging(sourceStaging, grab.width, grab.height, grab.format, "source staging"))
            return false;
        context->CopyResource(sourceStaging.texture.get(), grab.texture);
        if (!convertSource(grab, !swap))
            return false;
        frameWidth = orientedWidth;
        frameHeight = orientedHeight;
        directValid_ = false;
        tookFrame();
        return true;
    }

    if (reductionWanted(grab)) {
        frameWidth = grab.width;
        frameHeight = grab.height;
        // Set before the outcome is known: if the reducer takes this frame, frameBuffer_ has
        // missed it, and if it does not, the readback below is made to copy the whole texture.
        frameBufferValid_ = false;
        switch (reduce(grab)) {
        case Reduction::Delivered:
            ++frameCount_;
            return true;
        case Reduction::Missed:
            // The reduction may still be in the ring; a later grab or the end of pump can collect
            // it.
            return false;
        case Reduction::CpuFit:
            break;
        }
    }

    // A valid direct image takes precedence over frameBuffer_, so it is withdrawn before the newer
    // frame is read back.
    directValid_ = false;
    if (!ensureStaging(staging, grab.width, grab.height, stagingFormatFor(grab.format),
                       "staging"))
        return false;
    if (!readBackStaging(grab))
        return false;
    tookFrame();
    return true;
}

// What is still in the ring was dispatched before this frame, so handing it out later would step
// back in time. After deliverReduction, onGrab and pump raise the count themselves instead, as the
// slots left then are newer than the one read.
void FrameIntake::tookFrame()
{
    ++frameCount_;
    staleReductions = reducer.pending();
}

bool FrameIntake::reductionWanted(const Grab& grab)
{
    return reducer.ready() && resizeInForce()
           && (grab.width != resizeWidth || grab.height != resizeHeight)
           && isUpright(grab.rotation) && GpuReducer::accepts(grab.format)
           && (hideCursorInCapture || virtualCursor);
}

FrameIntake::Reduction FrameIntake::reduce(const Grab& grab)
{
    FlightZone zone(FlightKind::Reduce);
    const CaptureFit fit(frameWidth, frameHeight, resizeWidth, resizeHeight);
    // A refused frame still drains the ring, oldest first; only with nothing pending does it
    // take the CPU fit, so no frame goes out older than one delivered before it.
    if (!reducer.dispatch(grab.texture, ReductionParams::of(fit, false)) && reducer.pending() == 0)
        return Reduction::CpuFit;
    return deliverReduction(kReductionWaitNs) ? Reduction::Delivered : Reduction::Missed;
}

// With waitNs 0 it does not pause: slots already finished are read, and the first unfinished one
// ends the call. With two stale reductions and a good one behind them, two rounds read into
// staleImage, leaving the frame held untouched, and the third reads into directImage_.
bool FrameIntake::deliverReduction(int64_t waitNs)
{
    const int64_t startNs = clock.nowNs();
    for (;;) {
        Image& into = staleReductions > 0 ? staleImage : directImage_;
        const int32_t polled = reducer.poll(into);
        if (polled == GpuReducer::kNotFinished) {
            const int64_t leftNs = startNs + waitNs - clock.nowNs();
            if (leftNs <= 0)
                return false;
            clock.pause(std::chrono::nanoseconds(std::min(leftNs, kReductionPollNs)));
            continue;
        }
        // The oldest slot was read or given up; a stale one is dropped either way.
        const bool stale = staleReductions > 0 && polled != GpuReducer::kNothingPending;
        // With an empty ring the count is reset to 0, so it cannot outlive the slots it stood for.
        staleReductions = stale ? staleReductions - 1 : 0;
        if (polled != GpuReducer::kRead)
            return false;
        if (!stale) {
            directValid_ = true;
            return true;
        }
    }
}

bool FrameIntake::heldReductionUnfit() const
{
    // The reducer's output is an image of its own; a source's pixels are only viewed.
    if (!directValid_ || directImage_.external != nullptr)
        return false;
    return !resizeInForce() || directImage_.width != resizeWidth
           || directImage_.height != resizeHeight;
}

bool FrameIntake::readBackReducerInput()
{
    ID3D11Texture2D* input = reducer.lastFrame();
    if (input == nullptr || context == nullptr)
        return false;
    D3D11_TEXTURE2D_DESC desc{};
    input->GetDesc(&desc);
    Grab held;
    held.texture = input;
    held.width = int32_t(desc.Width);
    held.height = int32_t(desc.Height);
    held.format = int32_t(desc.Format);
    // Only upright frames are reduced.
    held.rotation = DXGI_MODE_ROTATION_IDENTITY;
    // copyRotated takes the turn from the member, not from the Grab, so it must be set as well.
    rotation = held.rotation;
    frameBufferValid_ = false;
    if (!ensureStaging(staging, held.width, held.height, stagingFormatFor(held.format),
                       "staging")
        || !readBackStaging(held))
        return false;
    // Withdrawn only after the readback worked; on failure the old reduction stays as the frame
    // held.
    directValid_ = false;
    return true;
}

// frameBuffer_ must hold a complete frame of this size, as everything outside the rectangles is
// kept from it. Rotated frames are left out because the rectangles are in the desktop's
// orientation and the texture is not.
bool FrameIntake::partialCopyAllowed(const Grab& grab) const
{
    if (!frameBufferValid_ || frameWidth != grab.width || frameHeight != grab.height ||
        frameBuffer_.size() != std::size_t(grab.width) * grab.height * 4 ||
        !hardwareDirtyRects || !damageValid_ || wholeFrame_ || unchanged_ ||
        dirtyRects_.empty() || partialBudget <= 0 || !isUpright(rotation) ||
        dirtyRects_.size() > kMaxPartialRects)
        return false;
    int64_t area = 0;
    for (const Rect& rect : dirtyRects_)
        area += int64_t(rect.width()) * rect.height();
    // Overlaps are counted twice, so they can only tip the choice towards a whole copy. At
    // 1920x1080 a single 960x1080 rectangle is exactly half, 2 x 1,036,800 = 2,073,600, and is no
    // longer copied in part.
    return 2 * area < int64_t(frameWidth) * frameHeight;
}

// In a partial copy only the rectangles just copied are read out of the staging texture, so it
// does not matter how old the rest of it is. Map without a do-not-wait flag blocks until the GPU
// has finished the copy, and the Readback zone includes that wait.
bool FrameIntake::readBackStaging(const Grab& grab)
{
    ID3D11Texture2D* target = staging.texture.get();
    const bool partial = partialCopyAllowed(grab);
    if (partial) {
        for (const Rect& rect : dirtyRects_) {
            const D3D11_BOX box{UINT(rect.left), UINT(rect.top), 0, UINT(rect.right),
                                UINT(rect.bottom), 1};
            context->CopySubresourceRegion(target, 0, UINT(rect.left), UINT(rect.top), 0,
                                           grab.texture, 0, &box);
        }
    } else {
        context->CopyResource(target, grab.texture);
    }

    FlightZone zone(FlightKind::Readback);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(target, 0, D3D11_MAP_READ, 0, &mapped)) || mapped.pData == nullptr) {
        // This frame's change never reached frameBuffer_, so the next copy has to be whole.
        frameBufferValid_ = false;
        return false;
    }
    const auto* data = static_cast<const uint8_t*>(mapped.pData);
    if (partial) {
        frameWidth = grab.width;
        frameHeight = grab.height;
        const Rect frame{0, 0, grab.height, grab.width};
        for (const Rect& dirty : dirtyRects_) {
            const Rect rect{std::max(dirty.top, frame.top), std::max(dirty.left, frame.left),
                            std::min(dirty.bottom, frame.bottom),
                            std::min(dirty.right, frame.right)};
            if (rect.width() > 0 && rect.height() > 0)
                copyRectRows(data, mapped.RowPitch, frameBuffer_.data(),
                             std::size_t(grab.width) * 4, rect);
        }
        // After kPartialBudget partial copies in a row partialCopyAllowed refuses, and the whole
        // copy that follows fills the budget again, which bounds how long a missed rectangle can
        // linger.
        --partialBudget;
    } else {
        copyRotated(data, mapped.RowPitch, grab.width, grab.height);
        frameBufferValid_ = true;
        partialBudget = kPartialBudget;
    }
    context->Unmap(target, 0);
    return true;
}

bool FrameIntake::convertSource(const Grab& grab, bool halfFloat)
{
    ID3D11Texture2D* target = sourceStaging.texture.get();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(target, 0, D3D11_MAP_READ, 0, &mapped)) || mapped.pData == nullptr)
        return false;
    // An upright frame is converted straight into frameBuffer_. A turned one goes through scratch,
    // because copyRotated resizes and writes frameBuffer_ and cannot read from it as well.
    const bool inPlace = isUpright(rotation);
    std::vector<uint8_t>& converted = inPlace ? frameBuffer_ : scratch;
    const std::size_t rowBytes = std::size_t(grab.width) * 4;
    converted.resize(rowBytes * std::size_t(grab.height));
    const auto* data = static_cast<const uint8_t*>(mapped.pData);
    for (int32_t y = 0; y < grab.height; ++y) {
        const uint8_t* row = data + std::size_t(y) * mapped.RowPitch;
        uint8_t* out = converted.data() + std::size_t(y) * rowBytes;
        // A half-float pixel takes 8 bytes in the source row and 4 in the output; stepping by
        // RowPitch skips any padding at the row's end.
        if (halfFloat)
            halfFloatToSrgb(reinterpret_cast<const uint64_t*>(row), out, std::size_t(grab.width));
        else
            swapRedBlue(row, out, std::size_t(grab.width));
    }
    context->Unmap(target, 0);
    if (!inPlace)
        copyRotated(scratch.data(), int64_t(rowBytes), grab.width, grab.height);
    frameBufferValid_ = true;
    partialBudget = kPartialBudget;
    return true;
}

// Sets frameWidth and frameHeight to the desktop's orientation: 1080x1920 stored at a quarter turn
// gives 1920x1080. An upright frame goes through as well, with turn 0, which strips the row
// padding.
void FrameIntake::copyRotated(const uint8_t* source, int64_t pitch, int32_t width, int32_t height)
{
    const bool turned = isTurned(rotation);
    frameWidth = turned ? height : width;
    frameHeight = turned ? width : height;
    frameBuffer_.resize(std::size_t(frameWidth) * std::size_t(frameHeight) * 4);
    rotateBGRA(source, width, height, std::size_t(pitch), turnFor(rotation), frameBuffer_.data(),
               std::size_t(frameWidth) * 4);
}

bool FrameIntake::ensureStaging(StagingTexture& slot, int32_t width, int32_t height,
                                int32_t format, const char* label)
{
    if (slot.texture && slot.width == width && slot.height == height && slot.format == format)
        return true;
    slot.release();
    frameBufferValid_ = false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(format);
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    const HRESULT result = device->CreateTexture2D(&desc, nullptr, slot.texture.put());
    if (FAILED(result)) {
        logError("CreateTexture2D (%s) failed: 0x%08lx", label, hresultBits(result));
        slot.release();
        return false;
    }
    // Recorded only once the texture exists, so a failed creation is tried again the next time the
    // slot is needed.
    slot.width = width;
    slot.height = height;
    slot.format = format;
    return true;
}

} // namespace Vonari
