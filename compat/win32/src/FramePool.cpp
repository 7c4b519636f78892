/*
 * Hands out screen frames on request, copying the desktop's pixels into a new texture for each
 * one. CreateCaptureSession ties the pool to an item, startCapture lets TryGetNextFrame produce
 * frames, and frameDone gives a buffer back, so no frame goes out while buffers_ or more are open.
 * After close, Recreate, TryGetNextFrame and CreateCaptureSession answer RO_E_CLOSED once their
 * refusal checks have passed.
 */
#include "FramePool.h"

#include "CaptureFrame.h"
#include "CaptureItem.h"
#include "CaptureSession.h"
#include "OutputDesktop.h"
#include "RuntimeDevice.h"
#include "Texture2D.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace compat {
namespace {

constexpr rt::DirectXPixelFormat kPoolFormat = rt::DirectXPixelFormat_B8G8R8A8UIntNormalized;
constexpr UINT kBytesPerPixel = 4;

} // namespace

FramePool::FramePool(RuntimeDevice& device, INT32 buffers, rt::SizeInt32 size)
    : device_(&device), buffers_(buffers), size_(size)
{
    device_->AddRef();
}

RuntimeDevice* FramePool::poolDevice(rt::IDirect3DDevice* device, rt::DirectXPixelFormat format,
                                     INT32 buffers, rt::SizeInt32 size)
{
    // The cast gives null for a null device and for another implementation of the interface, so
    // one test below covers both.
    auto* own = dynamic_cast<RuntimeDevice*>(device);
    if (own == nullptr || format != kPoolFormat || buffers < 1 || size.Width < 1 || size.Height < 1)
        return nullptr;
    // No reference is added here; a caller that keeps the device takes its own.
    return own;
}

HRESULT FramePool::QueryInterface(REFIID riid, void** object)
{
    if (alive() && closableAnswer(*this, riid, object))
        return S_OK;
    return RuntimeObject::QueryInterface(riid, object);
}

HRESULT FramePool::Recreate(rt::IDirect3DDevice* device, rt::DirectXPixelFormat pixelFormat,
                            INT32 numberOfBuffers, rt::SizeInt32 size)
{
    if (const std::optional<HRESULT> refused = refusalOf("IDirect3D11CaptureFramePool::Recreate"))
        return *refused;
    if (closed_)
        return RO_E_CLOSED;
    RuntimeDevice* own = poolDevice(device, pixelFormat, numberOfBuffers, size);
    if (own == nullptr)
        return E_INVALIDARG;
    // The new reference comes before the old one goes, so recreating on the same device cannot
    // drop its last reference in between.
    own->AddRef();
    device_->Release();
    device_ = own;
    // Frames already out still count against the new number: with 2 open and 1 buffer now, both
    // must be done before another goes out.
    buffers_ = numberOfBuffers;
    size_ = size;
    countPoolRecreated();
    return S_OK;
}

Texture2D* FramePool::frameTexture(const CaptureDisplay& display) const
{
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(size_.Width);
    desc.Height = UINT(size_.Height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (Texture2D::refusal(desc, nullptr) != nullptr || !device_->wrapped().usable())
        return nullptr;
    // The buffer starts zeroed, so whatever the desktop does not cover stays zero, as does the
    // whole picture when the image is null or not 4 bytes per pixel.
    std::vector<uint8_t> pixels(std::size_t(desc.Width) * desc.Height * kBytesPerPixel);
    const OutputDesktop& desktop = *display.desktop;
    // The desktop's rows as far as they reach into the buffer; a 4-byte format is taken as is.
    const UINT rows = std::min(desc.Height, desktop.height());
    // For a pool 800 wide and a desktop 640 wide, 2560 bytes are copied per row, while the buffer
    // steps by 3200 and the image by 2560.
    const std::size_t rowBytes = std::size_t(std::min(desc.Width, desktop.width())) * kBytesPerPixel;
    desktop.readImage([&](const uint8_t* image) {
        if (image == nullptr || textureFormat(desktop.format())->bytesPerPixel != kBytesPerPixel)
            return;
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(pixels.data() + std::size_t(y) * desc.Width * kBytesPerPixel,
                        image + std::size_t(y) * desktop.width() * kBytesPerPixel, rowBytes);
    });
    auto* texture = new Texture2D(device_->wrapped(), desc, nullptr);
    texture->setPackedPixels(pixels);
    return texture;
}

HRESULT FramePool::TryGetNextFrame(rt::IDirect3D11CaptureFrame** result)
{
    if (const std::optional<HRESULT> refused =
            refusal(result, "IDirect3D11CaptureFramePool::TryGetNextFrame"))
        return *refused;
    if (closed_)
        return RO_E_CLOSED;
    // Having no frame is a success, so S_OK alone does not tell the caller that a frame was handed
    // out.
    if (!started_ || item_ == nullptr || openFrames_ >= buffers_)
        return S_OK;
    const CaptureDisplay& display = item_->display();
    // Read before the pixels are copied, so a present that lands in between still shows as new on
    // the next call.
    const uint64_t presents = display.desktop->presentCount();
    if (!firstFrame_ && presents == seenPresents_ && !captureScriptWaiting(display.deviceName))
        return S_OK;
    const sim::CaptureFrameScript script =
        takeCaptureScript(display.deviceName).value_or(sim::CaptureFrameScript{});
    Texture2D* texture = frameTexture(display);
    if (texture == nullptr)
        return S_OK;
    // Marked as seen only once the texture exists; after a failed attempt the same present can
    // still yield a frame.
    firstFrame_ = false;
    seenPresents_ = presents;
    // A script may override width or height alone. This is only the reported content size; the
    // texture keeps the pool's size.
    const rt::SizeInt32 content{INT32(script.width > 0 ? script.width : display.width),
                                INT32(script.height > 0 ? script.height : display.height)};
    std::vector<rt::RectInt32> dirty;
    for (const sim::CaptureRegion& region : script.dirty)
        dirty.push_back({region.x, region.y, region.width, region.height});
    // Both counts are taken back by frameDone.
    openFrames_ += 1;
    countCaptureFrame(1);
    *result = new CaptureFrame(*this, texture, content, std::move(dirty));
    return S_OK;
}

HRESULT FramePool::add_FrameArrived(IUnknown*, rt::EventRegistrationToken*)
{
    // There is no arrival event, so a program has to poll TryGetNextFrame.
    return alive() ? E_NOTIMPL : E_FAIL;
}

HRESULT FramePool::remove_FrameArrived(rt::EventRegistrationToken)
{
    return alive() ? E_NOTIMPL : E_FAIL;
}

HRESULT FramePool::CreateCaptureSession(rt::IGraphicsCaptureItem* item,
                                        rt::IGraphicsCaptureSession** result)
{
    if (const std::optional<HRESULT> refused =
            refusal(result, "IDirect3D11CaptureFramePool::CreateCaptureSession"))
        return *refused;
    if (closed_)
        return RO_E_CLOSED;
    auto* own = dynamic_cast<CaptureItem*>(item);
    // A pool serves one item for its whole life, since only close clears item_.
    if (own == nullptr || item_ != nullptr)
        return E_INVALIDARG;
    own->AddRef();
    item_ = own;
    *result = new CaptureSession(*this);
    return S_OK;
}

// Does not look at closed_, so frames that outlive close still bring both counts down.
void FramePool::frameDone()
{
    openFrames_ -= 1;
    countCaptureFrame(-1);
}

void FramePool::close()
{
    // close can run by request and again from released; without this check the references would be
    // dropped twice.
    if (closed_)
        return;
    closed_ = true;
    started_ = false;
    if (item_ != nullptr)
        item_->Release();
    item_ = nullptr;
    // device_ keeps its old value, so the closed_ checks are what stops later calls from using it.
    device_->Release();
}

} // namespace compat
