/*
 * Captures one display through DXGI Desktop Duplication. start picks an output, creates a D3D11
 * device on its adapter and opens the duplication; grab then waits briefly for a frame, and
 * handOver passes it to the callback together with the damage collectDamage gathered. When
 * acquiring fails, grab tears everything down and recreate runs start again, at most once a
 * second. The frame is released right after the callback, so the callback must copy whatever it
 * wants to keep.
 */
#include "windows/DdaSource.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/SharedCaptureTarget.h"
#include "windows/HresultBits.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace Vonari {
namespace {

constexpr UINT kAcquireTimeoutMs = 8;
constexpr int64_t kRestartIntervalNs = 1'000'000'000;
// Room added whenever the rectangle buffer proves too short.
constexpr std::size_t kMetadataSlack = 4096;

// How well an output matches the capture target.
enum OutputScore : int
{
    // The values rise with preference, because chooseOutput and start compare them by size.
    kNoOutput = 0,
    kAnyOutput = 1,
    kAtOrigin = 2,
    kNamedOutput = 3,
};

struct ChosenOutput
{
    // Kept beside the output because the device that duplicates an output has to be created on
    // that output's adapter.
    ComRef<IDXGIAdapter1> adapter;
    ComRef<IDXGIOutput> output;
    RECT desktopCoordinates{};
    OutputScore score = kNoOutput;
};

bool quarterTurned(int32_t rotation)
{
    return rotation == DXGI_MODE_ROTATION_ROTATE90 || rotation == DXGI_MODE_ROTATION_ROTATE270;
}

OutputScore scoreOf(const DXGI_OUTPUT_DESC& desc, const CaptureTarget& target, bool byName)
{
    const WideChar* name = desc.DeviceName;
    // DeviceName is a fixed array; the name ends at its first null, or at the array's end if there
    // is none.
    const WideString deviceName(name, std::find(name, name + std::size(desc.DeviceName), 0));
    if (byName && deviceName == target.device)
        return kNamedOutput;
    // Windows puts the primary display's top-left corner at 0, 0 of the desktop.
    if (desc.DesktopCoordinates.left == 0 && desc.DesktopCoordinates.top == 0)
        return kAtOrigin;
    return kAnyOutput;
}

// The first attached output with the best score, stopping early at the best score there is.
ChosenOutput chooseOutput(IDXGIFactory1& factory, const CaptureTarget& target, bool byName)
{
    // Without a name to look for, kNamedOutput cannot occur, so the display at the origin already
    // ends the search.
    const OutputScore enough = byName ? kNamedOutput : kAtOrigin;
    ChosenOutput kept;
    for (UINT a = 0;; ++a) {
        ComRef<IDXGIAdapter1> adapter;
        // A failure here is the normal end of the list, past the last adapter; kept may then still
        // be empty, with score kNoOutput.
        if (FAILED(factory.EnumAdapters1(a, adapter.put())))
            return kept;
        bool keptHere = false;
        ComRef<IDXGIOutput> output;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.put())); ++o) {
            DXGI_OUTPUT_DESC desc{};
            if (FAILED(output->GetDesc(&desc)) || !desc.AttachedToDesktop)
                continue;
            const OutputScore score = scoreOf(desc, target, byName);
            // An equal score does not replace the one kept, so the earlier output wins.
            if (score <= kept.score)
                continue;
            kept.output = std::move(output);
            kept.desktopCoordinates = desc.DesktopCoordinates;
            kept.score = score;
            keptHere = true;
            if (score >= enough)
                break;
        }
        // Moved only after the inner loop, which still calls EnumOutputs on this adapter after an
        // output was kept.
        if (keptHere)
            kept.adapter = std::move(adapter);
        if (kept.score >= enough)
            return kept;
    }
}

// A rectangle of the stored surface in the desktop's orientation (width × height), clipped.
// The turns follow the picture's: the capture turns a ROTATE90 surface a quarter clockwise
// and a ROTATE270 one a quarter counter-clockwise.
Rect turned(const RECT& r, int32_t rotation, int32_t width, int32_t height)
{
    RECT t = r;
    switch (rotation) {
    case DXGI_MODE_ROTATION_ROTATE90:
        // On a 1080 x 1920 desktop, the stored rectangle left 0, top 0, right 100, bottom 50
        // becomes left 1080 - 50 = 1030, top 0, right 1080, bottom 100.
        t = {width - r.bottom, r.left, width - r.top, r.right};
        break;
    case DXGI_MODE_ROTATION_ROTATE180:
        t = {width - r.right, height - r.bottom, width - r.left, height - r.top};
        break;
    case DXGI_MODE_ROTATION_ROTATE270:
        // The same stored rectangle becomes left 0, top 1920 - 100 = 1820, right 50, bottom 1920.
        t = {r.top, height - r.right, r.bottom, height - r.left};
        break;
    default:
        break;
    }
    return {std::max<int32_t>(0, t.top), std::max<int32_t>(0, t.left),
            std::min<int32_t>(t.bottom, height), std::min<int32_t>(t.right, width)};
}

} // namespace

// The restart time begins at the present, so a first recreate is not held back.
DdaSource::DdaSource(bool hardwareDirtyRects, const SharedCaptureTarget& target, Clock& clock)
    : hardwareDirtyRects_(hardwareDirtyRects),
      target_(target),
      clock_(clock),
      nextRestartNs_(clock.nowNs())
{
}

DdaSource::~DdaSource()
{
    stop();
}

// Expects nothing to be held, which recreate ensures by calling stop first. Each failure after the
// device call goes through cleanUp, so duplication_ stays null and grab knows it has to try again.
bool DdaSource::start()
{
    ComRef<IDXGIFactory1> factory;
    if (const HRESULT result = CreateDXGIFactory1(IID_PPV_ARGS(factory.put())); FAILED(result)) {
        logError("CreateDXGIFactory1 failed: 0x%08lx", hresultBits(result));
        return false;
    }
    const CaptureTarget target = target_.current();
    const bool byName = !target.primary && !target.device.empty();
    ChosenOutput chosen = chooseOutput(*factory.get(), target, byName);
    if (chosen.score == kNoOutput) {
        logError("no attached display output found");
        return false;
    }
    if (byName && chosen.score < kNamedOutput)
        logError("requested capture output is gone, falling back to the primary");

    // With an adapter given, D3D11CreateDevice accepts only D3D_DRIVER_TYPE_UNKNOWN.
    const HRESULT created =
        D3D11CreateDevice(chosen.adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                          D3D11_SDK_VERSION, device_.put(), nullptr, context_.put());
    if (FAILED(created) || !device_ || !context_) {
        logError("D3D11CreateDevice failed: 0x%08lx", hresultBits(created));
        cleanUp();
        return false;
    }
    ComRef<IDXGIOutput1> output;
    if (FAILED(chosen.output->QueryInterface(IID_PPV_ARGS(output.put()))) || !output) {
        logError("IDXGIOutput1 unavailable (requires Windows 8+)");
        cleanUp();
        return false;
    }
    if (const HRESULT result = output->DuplicateOutput(device_.get(), duplication_.put());
        FAILED(result) || !duplication_) {
        logError("DuplicateOutput failed: 0x%08lx", hresultBits(result));
        cleanUp();
        return false;
    }

    DXGI_OUTDUPL_DESC desc{};
    duplication_->GetDesc(&desc);
    rotation_ = desc.Rotation;
    const bool turnedSize = quarterTurned(rotation_);
    // A quarter turn swaps the sides: a 1920 x 1080 mode gives width_ 1080 and height_ 1920.
    // handOver sets both again from each texture.
    width_ = int32_t(turnedSize ? desc.ModeDesc.Height : desc.ModeDesc.Width);
    height_ = int32_t(turnedSize ? desc.ModeDesc.Width : desc.ModeDesc.Height);
    outputRect_ = chosen.desktopCoordinates;
    // DXGI numbers unspecified and identity below ROTATE90, so the comparison covers the three
    // turned cases.
    logOutput("capturing %dx%d at %ld,%ld through Desktop Duplication%s", width_, height_,
              long(outputRect_.left), long(outputRect_.top),
              rotation_ >= DXGI_MODE_ROTATION_ROTATE90 ? ", rotated" : "");
    return true;
}

void DdaSource::cleanUp()
{
    duplication_.reset();
    context_.reset();
    device_.reset();
    clearDamage();
}

// Runs from the destructor and before each restart. With no frame held, ReleaseFrame merely
// returns an error, which is ignored. width_ and height_ stay, so size goes on answering the last
// known values.
void DdaSource::stop()
{
    // A frame may still be held.
    if (duplication_)
        duplication_->ReleaseFrame();
    cleanUp();
}

void DdaSource::size(int32_t& width, int32_t& height) const
{
    width = width_;
    height = height_;
}

bool DdaSource::recreate()
{
    const int64_t now = clock_.nowNs();
    if (now < nextRestartNs_)
        return false;
    // Set before the attempt, so failed starts are spaced too: a try at 5.0 s holds off the next
    // until 6.0 s.
    nextRestartNs_ = now + kRestartIntervalNs;
    stop();
    if (!start())
        return false;
    logOutput("capture restarted: %dx%d", width_, height_);
    return true;
}

int32_t DdaSource::grab(const FrameCallback& callback)
{
    // After a successful restart the call goes straight on to acquire a frame from the new
    // duplication.
    if (!duplication_ && !recreate()) {
        damageValid_ = false;
        return kNoFrame;
    }
    DXGI_OUTDUPL_FRAME_INFO frame{};
    ComRef<IDXGIResource> resource;
    const HRESULT acquired = duplication_->AcquireNextFrame(kAcquireTimeoutMs, &frame,
                                                            resource.put());
    if (acquired == DXGI_ERROR_WAIT_TIMEOUT) {
        // The damage fields still describe an earlier frame and must not pass for news about this
        // one.
        damageValid_ = false;
        return kNoFrame;
    }
    if (FAILED(acquired) || !resource) {
        logError("AcquireNextFrame failed: 0x%08lx", hresultBits(acquired));
        damageValid_ = false;
        // Releases a frame acquired without its resource too.
        stop();
        // Does nothing if the last attempt was under a second ago; later calls to grab then retry
        // through the check at the top.
        recreate();
        return kNoFrame;
    }
    const int32_t result = handOver(callback, frame, *resource.get());
    resource.reset();
    // duplication_ is used without a check, so the callback must not stop this source. The frame
    // has to be given back before the next one can be acquired.
    duplication_->ReleaseFrame();
    return result;
}

int32_t DdaSource::handOver(const FrameCallback& callback, const DXGI_OUTDUPL_FRAME_INFO& frame,
                            IDXGIResource& resource)
{
    ComRef<ID3D11Texture2D> texture;
    D3D11_TEXTURE2D_DESC desc{};
    if (SUCCEEDED(resource.QueryInterface(IID_PPV_ARGS(texture.put()))) && texture)
        texture->GetDesc(&desc);
    // desc starts out zeroed, so a size of 0 also covers a description that was not filled in.
    if (!texture || desc.Width == 0 || desc.Height == 0) {
        damageValid_ = false;
        return kNoFrame;
    }
    const bool turnedSize = quarterTurned(rotation_);
    // Set before collectDamage, because addTurned turns and clips the rectangles by these values.
    width_ = int32_t(turnedSize ? desc.Height : desc.Width);
    height_ = int32_t(turnedSize ? desc.Width : desc.Height);
    if (hardwareDirtyRects_)
        collectDamage(frame);
    else
        clearDamage();

    Grab grab;
    grab.texture = texture.get();
    // The size passed on is that of the stored, unturned surface, while the dirty rectangles are
    // already in the desktop's orientation.
    grab.width = int32_t(desc.Width);
    grab.height = int32_t(desc.Height);
    grab.format = int32_t(desc.Format);
    grab.rotation = rotation_;
    grab.newImage = frame.LastPresentTime.QuadPart != 0;
    grab.damageValid = damageValid_;
    grab.wholeFrame = wholeFrame_;
    grab.unchanged = unchanged_;
    grab.dirty = dirty_.empty() ? nullptr : dirty_.data();
    grab.dirtyCount = dirty_.size();
    const bool taken = callback(grab);
    // The callback also runs for an update without a new image, but its answer then does not
    // count.
    if (!grab.newImage)
        return kImageUnchanged;
    return taken ? kFrameTaken : kNoFrame;
}

// Reads one list of records into metadata_ from offset on and returns its length in bytes, or none
// when the call fails. A buffer that is too short is enlarged once and the call repeated; a second
// shortage counts as failure.
template <typename Record, typename Read>
std::optional<UINT> DdaSource::readRecords(std::size_t offset, Read read)
{
    // The address is worked out anew at each call, since the resize below may move the buffer.
    const auto ask = [&](UINT& required) {
        return read(UINT(metadata_.size() - offset),
                    reinterpret_cast<Record*>(metadata_.data() + offset), &required);
    };
    UINT required = 0;
    HRESULT result = ask(required);
    if (result == DXGI_ERROR_MORE_DATA) {
        // With offset 100, 600 bytes required and 512 held, the new size is max(700, 512) + 4096 =
        // 4796. Records before offset survive the resize.
        metadata_.resize(std::max(offset + required, metadata_.size()) + kMetadataSlack);
        result = ask(required);
    }
    if (FAILED(result))
        return std::nullopt;
    return required;
}

// Ends in one of three states, each with damageValid_ set: unchanged_, wholeFrame_, or neither,
// when dirty_ lists the damage. Where the rectangles cannot be read, wholeFrame_ is the answer, so
// a failure costs extra work rather than a stale picture.
void DdaSource::collectDamage(const DXGI_OUTDUPL_FRAME_INFO& frame)
{
    clearDamage();
    // Only the pointer or metadata changed.
    if (frame.LastPresentTime.QuadPart == 0) {
        unchanged_ = true;
        damageValid_ = true;
        return;
    }
    damageValid_ = true;
    // Several updates merged into one frame, or an image without metadata, count as damage
    // everywhere, and no rectangles are asked for.
    if (frame.AccumulatedFrames > 1 || frame.TotalMetadataBufferSize == 0) {
        wholeFrame_ = true;
        return;
    }
    if (metadata_.size() < frame.TotalMetadataBufferSize)
        metadata_.resize(frame.TotalMetadataBufferSize);
    const std::optional<UINT> moveBytes =
        readRecords<DXGI_OUTDUPL_MOVE_RECT>(0, [this](UINT size, auto* buffer, UINT* required) {
            return duplication_->GetFrameMoveRects(size, buffer, required);
        });
    if (!moveBytes) {
        wholeFrame_ = true;
        return;
    }
    const std::size_t moved = *moveBytes;
    // The dirty records go behind the move records, which are still needed below: 48 bytes of
    // moves and a total of 80 call for 128 bytes.
    if (metadata_.size() < moved + frame.TotalMetadataBufferSize)
        metadata_.resize(moved + frame.TotalMetadataBufferSize);
    const std::optional<UINT> dirtyBytes =
        readRecords<RECT>(moved, [this](UINT size, auto* buffer, UINT* required) {
            return duplication_->GetFrameDirtyRects(size, buffer, required);
        });
    if (!dirtyBytes) {
        wholeFrame_ = true;
        return;
    }
    // A move damages where the pixels went and where they came from; no copy is passed on.
    for (std::size_t at = 0; at + sizeof(DXGI_OUTDUPL_MOVE_RECT) <= moved;
         at += sizeof(DXGI_OUTDUPL_MOVE_RECT)) {
        DXGI_OUTDUPL_MOVE_RECT move;
        // Copied out of the byte buffer, so the record's alignment there does not matter.
        std::memcpy(&move, metadata_.data() + at, sizeof move);
        const RECT& to = move.DestinationRect;
        addTurned(to);
        // The source has the destination's size: a move from (10, 20) to an area of 100 x 50 adds
        // 10, 20, 110, 70.
        addTurned({move.SourcePoint.x, move.SourcePoint.y,
                   move.SourcePoint.x + (to.right - to.left),
                   move.SourcePoint.y + (to.bottom - to.top)});
    }
    for (std::size_t at = moved; at + sizeof(RECT) <= moved + *dirtyBytes; at += sizeof(RECT)) {
        RECT rect;
        std::memcpy(&rect, metadata_.data() + at, sizeof rect);
        addTurned(rect);
    }
}

void DdaSource::addTurned(const RECT& stored)
{
    const Rect rect = turned(stored, rotation_, width_, height_);
    // Clipping can leave nothing of a rectangle that lies outside the picture; such a one is
    // dropped.
    if (!rect.isEmpty())
        dirty_.push_back(rect);
}

// Clearing dirty_ ends the validity of the pointer an earlier Grab carried.
void DdaSource::clearDamage()
{
    damageValid_ = false;
    wholeFrame_ = false;
    unchanged_ = false;
    dirty_.clear();
}

} // namespace Vonari
