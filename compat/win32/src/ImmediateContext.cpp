/*
 * Carries out Direct3D 11 commands on the CPU at the moment they are recorded, while a GpuTimeline
 * decides when they count as finished. A copy or dispatch into a buffer changes its bytes at once
 * and then marks the buffer with the open batch; mapping the buffer later looks at that mark, and
 * an event query is tied to a batch in the same way. The compute bindings are set one by one and
 * read together by Dispatch. Commands without a result record a refusal when their arguments do
 * not fit, and the calls here do no work once the owning device is unusable.
 */
#include "ImmediateContext.h"

#include "Buffer.h"
#include "ComLife.h"
#include "ComputeShader.h"
#include "EventQuery.h"
#include "ResourceView.h"
#include "Direct3DDevice.h"
#include "Direct3DRecord.h"
#include "Failures.h"
#include "ReductionTwin.h"
#include "Texture2D.h"

#include <dxgi.h>

#include <cstring>
#include <span>

namespace compat {
namespace {

// Plain reads and writes need a staging resource, discard and no-overwrite a dynamic one, each
// with the matching CPU access. So a dynamic buffer with write access takes WRITE_DISCARD but not
// WRITE, and default or immutable resources cannot be mapped at all.
bool mapFits(D3D11_USAGE usage, UINT cpuAccess, D3D11_MAP type)
{
    const bool reads = (cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
    const bool writes = (cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
    switch (type) {
    case D3D11_MAP_READ:
        return reads && usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_WRITE:
        return writes && usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_READ_WRITE:
        return reads && writes && usage == D3D11_USAGE_STAGING;
    case D3D11_MAP_WRITE_DISCARD:
    case D3D11_MAP_WRITE_NO_OVERWRITE:
        return writes && usage == D3D11_USAGE_DYNAMIC;
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return false;
}

} // namespace

HRESULT ImmediateContext::QueryInterface(REFIID riid, void** object)
{
    if (!owner.usable())
        return E_FAIL;
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (riid != __uuidof(ID3D11DeviceContext) && riid != __uuidof(ID3D11DeviceChild)
        && riid != __uuidof(IUnknown))
        return E_NOINTERFACE;
    // Counted through AddRef, so that a query made at a count of zero takes hold of the device
    // again.
    AddRef();
    *object = static_cast<ID3D11DeviceContext*>(this);
    return S_OK;
}

// All references to the context together hold one reference to the device: the step from 0 to 1
// takes it and the step back to 0 returns it. The context is not deleted at zero, so its count may
// rise again later.
ULONG ImmediateContext::AddRef()
{
    if (!owner.usable())
        return 0;
    const ULONG now = references.fetch_add(1) + 1;
    if (now == 1)
        owner.AddRef();
    return now;
}

ULONG ImmediateContext::Release()
{
    if (!owner.usable())
        return 0;
    // A surplus Release is counted and goes no further; subtracting from zero would wrap the
    // unsigned count and release the device once too often.
    if (references.load() == 0) {
        countCallOnReleasedObject();
        return 0;
    }
    const ULONG now = references.fetch_sub(1) - 1;
    // The device is let go last, and the result is already in a local, so no member is read after
    // it.
    if (now == 0)
        owner.Release();
    return now;
}

void ImmediateContext::GetDevice(ID3D11Device** device)
{
    if (!owner.usable() || device == nullptr)
        return;
    // The caller gets a reference of its own and has to release it.
    owner.AddRef();
    *device = &owner;
}

// Null stands for each reason a resource cannot be used here: a null pointer, another kind of
// resource, a released texture or one of another device. Callers therefore need just one test.
Texture2D* ImmediateContext::textureOf(ID3D11Resource* resource) const
{
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || !texture->usable() || &texture->device() != &owner)
        return nullptr;
    return texture;
}

// The same test for buffers. Map, Unmap and the copies ask it first to choose between the buffer
// path and the texture path.
Buffer* ImmediateContext::bufferOf(ID3D11Resource* resource) const
{
    auto* buffer = dynamic_cast<Buffer*>(resource);
    if (buffer == nullptr || !buffer->usable() || &buffer->device() != &owner)
        return nullptr;
    return buffer;
}

HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                              UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    if (!owner.usable())
        return E_FAIL;
    // Cleared before the checks that follow, so a map refused by them leaves a null data pointer
    // behind.
    if (mapped != nullptr)
        *mapped = {};
    if (const std::optional<DWORD> error = injectedFailure("ID3D11DeviceContext::Map"))
        return HRESULT_FROM_WIN32(*error);
    // A buffer with another subresource or without a place for the result falls through to the
    // texture path, which finds no texture and returns E_INVALIDARG.
    if (Buffer* buffer = bufferOf(resource); buffer != nullptr && subresource == 0 && mapped)
        return mapBuffer(*buffer, mapType, mapFlags, *mapped);
    Texture2D* texture = textureOf(resource);
    if (texture == nullptr || subresource != 0 || mapped == nullptr || texture->mapped()
        || !mapFits(texture->description().Usage, texture->description().CPUAccessFlags, mapType))
        return E_INVALIDARG;
    texture->setMapped(true);
    // The caller gets the texture's own memory, so what it writes is in place without a copy at
    // Unmap. Rows must be stepped by RowPitch: with a pitch of 256 and 4 rows, DepthPitch is 1024.
    mapped->pData = texture->row(0);
    mapped->RowPitch = texture->rowPitch();
    mapped->DepthPitch = texture->rowPitch() * texture->description().Height;
    return S_OK;
}

HRESULT ImmediateContext::mapBuffer(Buffer& buffer, D3D11_MAP mapType, UINT mapFlags,
                                    D3D11_MAPPED_SUBRESOURCE& mapped)
{
    const D3D11_BUFFER_DESC& desc = buffer.description();
    // A second map before Unmap is refused, and so is any flag but DO_NOT_WAIT.
    if (buffer.mapped() || !mapFits(desc.Usage, desc.CPUAccessFlags, mapType)
        || (mapFlags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) != 0)
        return E_INVALIDARG;
    // A buffer without a recorded write has no batch and counts as finished. With DO_NOT_WAIT an
    // unfinished one is left unmapped with its mark kept, and nothing is flushed, so the caller
    // can try again but must see to it that the batch gets closed.
    if (!GpuTimeline::finished(buffer.lastWrite())) {
        if ((mapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT) != 0)
            return DXGI_ERROR_WAS_STILL_DRAWING;
        // A map that may wait submits the work and waits for it.
        timeline.flush();
    }
    // The bytes were changed when the command was recorded, so dropping the mark loses no data.
    buffer.setLastWrite(nullptr);
    buffer.setMapped(true);
    mapped.pData = buffer.bytes().data();
    // A buffer is a single row, so both pitches are its whole size.
    mapped.RowPitch = desc.ByteWidth;
    mapped.DepthPitch = desc.ByteWidth;
    return S_OK;
}

void ImmediateContext::Unmap(ID3D11Resource* resource, UINT subresource)
{
    if (!owner.usable())
        return;
    // A buffer named with another subresource goes on to the texture test below and is refused
    // there.
    if (Buffer* buffer = bufferOf(resource); buffer != nullptr && subresource == 0) {
        if (buffer->mapped())
            buffer->setMapped(false);
        else
            recordDirect3DRefusal("Unmap", "not a mapped buffer of this device");
        return;
    }
    Texture2D* texture = textureOf(resource);
    if (texture == nullptr || subresource != 0 || !texture->mapped()) {
        recordDirect3DRefusal("Unmap", "not a mapped texture of this device");
        return;
    }
    texture->setMapped(false);
}

// Gives the reason a texture copy cannot be done, or null when it can. The null test has to come
// first because the later ones read both textures; the callers add their own tests of size and
// region.
const char* ImmediateContext::copyRefusal(Texture2D* destination, Texture2D* source) const
{
    if (destination == nullptr || source == nullptr)
        return "not a texture of this device";
    if (destination == source)
        return "the same texture at both ends";
    if (destination->format().group != source->format().group)
        return "formats of different groups";
    if (destination->description().Usage == D3D11_USAGE_IMMUTABLE)
        return "an immutable destination";
    if (destination->mapped() || source->mapped())
        return "a mapped texture";
    return nullptr;
}

// Expects a box and a target position already checked against both textures. With 4 bytes per
// pixel, a box from 2 to 5 copied to x = 1 moves 12 bytes per row from offset 8 to offset 4. The
// source's pixel size serves both ends, which relies on copyRefusal having required one format
// group.
void ImmediateContext::copyRows(Texture2D& destination, UINT x, UINT y, Texture2D& source,
                                const D3D11_BOX& box)
{
    const GpuTimeline::Work work;
    const UINT bytesPerPixel = source.format().bytesPerPixel;
    const std::size_t length = std::size_t(box.right - box.left) * bytesPerPixel;
    // Copied row by row, as the two textures may have different pitches. memcpy must not be given
    // overlapping memory; copyRefusal has turned away a texture copied onto itself.
    for (UINT row = box.top; row < box.bottom; ++row)
        std::memcpy(destination.row(y + row - box.top) + std::size_t(x) * bytesPerPixel,
                    source.row(row) + std::size_t(box.left) * bytesPerPixel, length);
}

// Positions are in bytes: x is the offset in the destination, and the box's left and right bound
// the source. A null box means the whole source and then demands buffers of equal size.
void ImmediateContext::copyBuffer(const char* call, ID3D11Resource* destination, UINT x,
                                  ID3D11Resource* source, const D3D11_BOX* box)
{
    Buffer* to = bufferOf(destination);
    Buffer* from = bufferOf(source);
    const char* refusal = nullptr;
    if (to == nullptr || from == nullptr)
        refusal = "not a buffer of this device";
    else if (to == from)
        refusal = "the same buffer at both ends";
    else if (to->description().Usage == D3D11_USAGE_IMMUTABLE || to->mapped() || from->mapped())
        refusal = "an immutable or mapped buffer";
    // The sizes fall back to 0 for a missing buffer, so that the range can be built before the
    // refusal is acted on.
    const UINT sourceSize = from != nullptr ? from->description().ByteWidth : 0;
    const D3D11_BOX range = box != nullptr ? *box : D3D11_BOX{0, 0, 0, sourceSize, 1, 1};
    const UINT destinationSize = to != nullptr ? to->description().ByteWidth : 0;
    // Each test runs only while there is no refusal, so the first reason is the one recorded. An
    // empty range is refused here, unlike an empty box between textures. The offset is compared
    // with the destination's size before it is subtracted, which keeps the difference from
    // wrapping: in 16 bytes at x = 12, a range of 4 fits and one of 5 does not.
    if (refusal == nullptr
        && (range.left >= range.right || range.right > sourceSize || range.top != 0
            || range.bottom != 1 || range.front != 0 || range.back != 1))
        refusal = "a source range outside the source";
    else if (refusal == nullptr && box == nullptr && destinationSize != sourceSize)
        refusal = "buffers of different sizes";
    else if (refusal == nullptr && (x > destinationSize || range.right - range.left > destinationSize - x))
        refusal = "a region outside the destination";
    if (refusal != nullptr) {
        recordDirect3DRefusal(call, refusal);
        return;
    }
    {
        // The inner scope ends the timing right after the copy.
        const GpuTimeline::Work work;
        std::memcpy(to->bytes().data() + x, from->bytes().data() + range.left,
                    range.right - range.left);
    }
    // From now on the destination counts as being written until the open batch finishes; mapBuffer
    // asks for this mark.
    to->setLastWrite(timeline.open());
}

void ImmediateContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source)
{
    if (!owner.usable())
        return;
    // One buffer is enough to take this path, so a buffer paired with a texture is refused there.
    if (bufferOf(destination) != nullptr || bufferOf(source) != nullptr) {
        copyBuffer("CopyResource", destination, 0, source, nullptr);
        return;
    }
    Texture2D* to = textureOf(destination);
    Texture2D* from = textureOf(source);
    const char* refusal = copyRefusal(to, from);
    if (refusal == nullptr
        && (to->description().Width != from->description().Width
            || to->description().Height != from->description().Height))
        refusal = "textures of different sizes";
    if (refusal != nullptr) {
        recordDirect3DRefusal("CopyResource", refusal);
        return;
    }
    copyRows(*to, 0, 0, *from,
             {0, 0, 0, from->description().Width, from->description().Height, 1});
}

void ImmediateContext::CopySubresourceRegion(ID3D11Resource* destination,
                                             UINT destinationSubresource, UINT x, UINT y, UINT z,
                                             ID3D11Resource* source, UINT sourceSubresource,
                                             const D3D11_BOX* sourceBox)
{
    if (!owner.usable())
        return;
    if (bufferOf(destination) != nullptr || bufferOf(source) != nullptr) {
        // For buffers only x can place the data; a row, a depth or another subresource has no
        // meaning.
        if (destinationSubresource != 0 || sourceSubresource != 0 || y != 0 || z != 0)
            recordDirect3DRefusal("CopySubresourceRegion", "a buffer has one row");
        else
            copyBuffer("CopySubresourceRegion", destination, x, source, sourceBox);
        return;
    }
    Texture2D* to = textureOf(destination);
    Texture2D* from = textureOf(source);
    const char* refusal = copyRefusal(to, from);
    if (refusal == nullptr && (destinationSubresource != 0 || sourceSubresource != 0 || z != 0))
        refusal = "a subresource or depth the texture does not have";
    D3D11_BOX box{};
    // The descriptions are read only after copyRefusal has passed, since either texture may be
    // null otherwise.
    if (refusal == nullptr) {
        const D3D11_TEXTURE2D_DESC& sourceDesc = from->description();
        box = sourceBox != nullptr ? *sourceBox
                                   : D3D11_BOX{0, 0, 0, sourceDesc.Width, sourceDesc.Height, 1};
        // An empty box copies nothing and is no fault.
        if (box.left >= box.right || box.top >= box.bottom || box.front >= box.back)
            return;
        const D3D11_TEXTURE2D_DESC& destinationDesc = to->description();
        // The box is known not to be empty here. The target position is tested before it is
        // subtracted, so the remaining room cannot wrap: at x = 90 in a width of 100, a box 20
        // wide exceeds the 10 left and is refused.
        if (box.right > sourceDesc.Width || box.bottom > sourceDesc.Height || box.front != 0
            || box.back != 1)
            refusal = "a source box outside the source";
        else if (x >= destinationDesc.Width || y >= destinationDesc.Height
                 || box.right - box.left > destinationDesc.Width - x
                 || box.bottom - box.top > destinationDesc.Height - y)
            refusal = "a region outside the destination";
    }
    if (refusal != nullptr) {
        recordDirect3DRefusal("CopySubresourceRegion", refusal);
        return;
    }
    copyRows(*to, x, y, *from, box);
}

void ImmediateContext::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*,
                                   UINT instanceCount)
{
    if (!owner.usable())
        return;
    auto* made = dynamic_cast<ComputeShader*>(shader);
    // A null shader is accepted and clears the binding; an object of another class is refused and
    // leaves the former binding in place.
    if ((shader != nullptr && made == nullptr) || instanceCount != 0) {
        recordDirect3DRefusal("CSSetShader", "not a compute shader of the machine");
        return;
    }
    boundShader = made;
}

void ImmediateContext::CSSetShaderResources(UINT startSlot, UINT count,
                                            ID3D11ShaderResourceView* const* views)
{
    if (!owner.usable())
        return;
    // Exactly one view for slot 0 can be set per call. The array must exist, but its entry may be
    // null, which clears the binding.
    if (startSlot != 0 || count != 1 || views == nullptr) {
        recordDirect3DRefusal("CSSetShaderResources", "a slot other than t0");
        return;
    }
    boundSource = dynamic_cast<ShaderResourceView*>(views[0]);
}

void ImmediateContext::CSSetUnorderedAccessViews(UINT startSlot, UINT count,
                                                 ID3D11UnorderedAccessView* const* views,
                                                 const UINT*)
{
    if (!owner.usable())
        return;
    if (startSlot != 0 || count != 1 || views == nullptr) {
        recordDirect3DRefusal("CSSetUnorderedAccessViews", "a slot other than u0");
        return;
    }
    // A null entry, or a view of another class, leaves no output bound, and Dispatch then refuses.
    // The initial counts in the last parameter are ignored.
    boundOutput = dynamic_cast<UnorderedAccessView*>(views[0]);
}

void ImmediateContext::CSSetConstantBuffers(UINT startSlot, UINT count,
                                            ID3D11Buffer* const* buffers)
{
    if (!owner.usable())
        return;
    if (startSlot != 0 || count != 1 || buffers == nullptr) {
        recordDirect3DRefusal("CSSetConstantBuffers", "a slot other than b0");
        return;
    }
    // The size of the constants is not looked at here; Dispatch tests it.
    boundConstants = dynamic_cast<Buffer*>(buffers[0]);
}

// Runs the bound shader's work on the CPU through ReductionTwin, reading the t0 texture and the b0
// constants and writing straight into the u0 buffer.
void ImmediateContext::Dispatch(UINT groupsX, UINT groupsY, UINT groupsZ)
{
    if (!owner.usable())
        return;
    Texture2D* source = boundSource != nullptr ? boundSource->resource() : nullptr;
    Buffer* output = boundOutput != nullptr ? boundOutput->resource() : nullptr;
    // Bindings are tested now and not when set, because a resource may have been released or
    // mapped in between. Constants of 64 bytes are enough; fewer are refused.
    if (boundShader == nullptr || !boundShader->usable() || source == nullptr
        || output == nullptr || boundConstants == nullptr || !boundConstants->usable()
        || boundConstants->description().ByteWidth < 64 || output->mapped()) {
        recordDirect3DRefusal("Dispatch", "a shader, t0, u0 or b0 missing, released or mapped");
        return;
    }
    std::vector<uint8_t>& bytes = output->bytes();
    // The output bytes are seen as 32-bit elements, as many as the view covers, so the view and
    // not the buffer's size sets the bound.
    const std::span<uint32_t> elements(reinterpret_cast<uint32_t*>(bytes.data()),
                                       boundOutput->elements());
    {
        const GpuTimeline::Work work;
        ReductionTwin(boundConstants->bytes(), *source, elements)
            .dispatch(groupsX, groupsY, groupsZ);
    }
    // Marked after the work, as in copyBuffer, so a map that must not wait reports the buffer as
    // still being drawn. A refused dispatch neither marks the buffer nor is recorded.
    output->setLastWrite(timeline.open());
    GpuTimeline::recordDispatch(groupsX, groupsY, groupsZ);
}

void ImmediateContext::End(ID3D11Asynchronous* async)
{
    if (!owner.usable())
        return;
    auto* query = dynamic_cast<EventQuery*>(async);
    if (query == nullptr || !query->usable()) {
        recordDirect3DRefusal("End", "not an event query of the machine");
        return;
    }
    // The query shares the batch of the commands recorded just before it, so it finishes when they
    // do.
    query->end(timeline.open());
}

// Tells four states apart: E_INVALIDARG for a bad query, size or flag, DXGI_ERROR_INVALID_CALL for
// a query never ended, S_FALSE while its batch is unfinished, and S_OK after that. With null data
// the call only asks for the state, and the size is not checked.
HRESULT ImmediateContext::GetData(ID3D11Asynchronous* async, void* data, UINT dataSize,
                                  UINT flags)
{
    if (!owner.usable())
        return E_FAIL;
    auto* query = dynamic_cast<EventQuery*>(async);
    if (query == nullptr || !query->usable() || (data != nullptr && dataSize != sizeof(BOOL))
        || (flags & ~UINT(D3D11_ASYNC_GETDATA_DONOTFLUSH)) != 0)
        return E_INVALIDARG;
    if (query->ended() == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Closing the open batch lets a caller that polls in a loop come to an end: a query's batch
    // left open would not start its delay. With DONOTFLUSH that is left to the caller.
    if ((flags & D3D11_ASYNC_GETDATA_DONOTFLUSH) == 0)
        timeline.flush();
    if (!GpuTimeline::finished(query->ended()))
        return S_FALSE;
    // Written only on S_OK; until then the caller's value stays as it was.
    if (data != nullptr)
        *static_cast<BOOL*>(data) = TRUE;
    return S_OK;
}

// Starts the delay for the work recorded since the last flush. Buffers and queries marked with
// that batch share it, so they see it finish without being told.
void ImmediateContext::Flush()
{
    if (owner.usable())
        timeline.flush();
}

} // namespace compat
