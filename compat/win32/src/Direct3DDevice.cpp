/*
 * Implements the simulated Direct3D 11 device: how one is created, and how it makes textures,
 * buffers, views, shaders and queries. The Create methods share one order: refuse if released,
 * clear the output, return an injected result if there is one, check the arguments, answer S_FALSE
 * if there is nowhere to put the object, and only then make it. D3D11CreateDevice settles the
 * driver type, feature level and adapter before it builds a device, which keeps that level and
 * adapter for life. New objects are given the device that made them, and the view methods use this
 * to turn away resources of another device.
 */
#include "Direct3DDevice.h"

#include "ComputeShader.h"
#include "EventQuery.h"
#include "ResourceView.h"
#include "Direct3DRecord.h"
#include "DriverTypes.h"
#include "DxgiAdapter.h"
#include "DxgiDevice.h"
#include "Failures.h"
#include "ShaderCompiler.h"
#include "SharedResource.h"
#include "Texture2D.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>

namespace compat {
namespace {

// The levels the simulated adapter has, best first.
constexpr D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                         D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
// Without a list Direct3D 11 does not offer 11_1.
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};

// An explicit adapter must come with the UNKNOWN type, and no adapter with HARDWARE, WARP or
// REFERENCE. So a null adapter with UNKNOWN is refused, as is a given adapter with HARDWARE.
bool driverTypeFits(const IDXGIAdapter* adapter, D3D_DRIVER_TYPE type)
{
    if (adapter != nullptr)
        return type == D3D_DRIVER_TYPE_UNKNOWN;
    return type == D3D_DRIVER_TYPE_HARDWARE || type == D3D_DRIVER_TYPE_WARP
           || type == D3D_DRIVER_TYPE_REFERENCE;
}

} // namespace

HRESULT Direct3DDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                        const D3D11_SUBRESOURCE_DATA* initialData,
                                        ID3D11Texture2D** texture)
{
    if (!alive())
        return E_FAIL;
    // Cleared ahead of the injection and the checks, so each later failure leaves the caller with
    // null and not a stale pointer.
    if (texture != nullptr)
        *texture = nullptr;
    // An injected result is returned as it stands, before the arguments are looked at, so it also
    // decides the answer for a bad description.
    if (const std::optional<HRESULT> injected = injectedResult("ID3D11Device::CreateTexture2D"))
        return *injected;
    // The null test must come first, since the next operand dereferences desc. A non-null refusal
    // means the description or initial data was turned down.
    if (desc == nullptr || Texture2D::refusal(*desc, initialData) != nullptr)
        return E_INVALIDARG;
    // As in Direct3D 11, a null output pointer asks only whether the arguments are valid: S_FALSE
    // means they are, and nothing is made.
    if (texture == nullptr)
        return S_FALSE;
    *texture = new Texture2D(*this, *desc, initialData);
    return S_OK;
}

HRESULT Direct3DDevice::QueryInterface(REFIID riid, void** object)
{
    // As a runtime older than Direct3D 11.1 answers.
    if (alive() && riid == __uuidof(ID3D11Device1) && object != nullptr) {
        // Injection is consulted only when a live device is asked for ID3D11Device1 with somewhere
        // to put the answer; queries for other interfaces do not reach it.
        const std::optional<HRESULT> injected = injectedResult("ID3D11Device::QueryInterface");
        if (injected) {
            *object = nullptr;
            return *injected;
        }
    }
    // The base class answers for a released device and for every interface except IDXGIDevice,
    // which is handled below.
    if (!alive() || riid != __uuidof(IDXGIDevice))
        return ComObject::QueryInterface(riid, object);
    // Each successful query makes a new DxgiDevice, so two queries return two different pointers.
    if (object == nullptr)
        return E_POINTER;
    *object = static_cast<IDXGIDevice*>(new DxgiDevice(*this));
    return S_OK;
}

HRESULT Direct3DDevice::OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid,
                                                 void** resource)
{
    if (!alive())
        return E_FAIL;
    // Unlike the Create methods, a null output is an error here and not a request to validate
    // only.
    if (resource == nullptr)
        return E_INVALIDARG;
    *resource = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("ID3D11Device1::OpenSharedResourceByName"))
        return *injected;
    // Access is judged twice: a mask that is not a shared access at all is E_INVALIDARG here,
    // while a proper one that this resource does not grant is E_ACCESSDENIED below.
    if (name == nullptr || !SharedResource::isSharedAccess(access))
        return E_INVALIDARG;
    // When open finds nothing to return, it leaves the reason in result, which goes straight back
    // to the caller.
    HRESULT result = S_OK;
    const std::shared_ptr<SharedResource> shared = SharedResource::open(name, result);
    if (shared == nullptr)
        return result;
    if (!shared->grants(access))
        return E_ACCESSDENIED;
    // The new texture is built over the shared memory and starts with one reference.
    // QueryInterface adds the caller's, and Release drops the first. If riid is not supported,
    // that Release drops the only reference and the failure code is returned.
    auto* texture = new Texture2D(*this, shared->description(), shared->memory());
    result = texture->QueryInterface(riid, resource);
    texture->Release();
    return result;
}

D3D_FEATURE_LEVEL Direct3DDevice::GetFeatureLevel()
{
    return level;
}

HRESULT Direct3DDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                     const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Buffer** buffer)
{
    if (!alive())
        return E_FAIL;
    if (buffer != nullptr)
        *buffer = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("ID3D11Device::CreateBuffer"))
        return *injected;
    if (desc == nullptr || Buffer::refusal(*desc, initialData) != nullptr)
        return E_INVALIDARG;
    if (buffer == nullptr)
        return S_FALSE;
    *buffer = new Buffer(*this, *desc, initialData);
    return S_OK;
}

HRESULT Direct3DDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                 ID3D11ShaderResourceView** view)
{
    if (!alive())
        return E_FAIL;
    if (view != nullptr)
        *view = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("ID3D11Device::CreateShaderResourceView"))
        return *injected;
    // A null resource or one that is not a texture casts to null. The texture must also be live,
    // belong to this very device and have been made with the shader resource bind flag.
    auto* texture = dynamic_cast<Texture2D*>(resource);
    if (texture == nullptr || !texture->usable() || &texture->device() != this
        || (texture->description().BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0)
        return E_INVALIDARG;
    // A null description is accepted. An explicit one must name the texture's own format and
    // exactly mip 0 with one level, so a MipLevels of -1, meaning all the rest, is refused.
    if (desc != nullptr
        && (desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D
            || desc->Format != texture->description().Format || desc->Texture2D.MostDetailedMip != 0
            || desc->Texture2D.MipLevels != 1))
        return E_INVALIDARG;
    if (view == nullptr)
        return S_FALSE;
    *view = new ShaderResourceView(*this, *texture, 0);
    return S_OK;
}

HRESULT Direct3DDevice::CreateUnorderedAccessView(ID3D11Resource* resource,
                                                  const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                  ID3D11UnorderedAccessView** view)
{
    if (!alive())
        return E_FAIL;
    if (view != nullptr)
        *view = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("ID3D11Device::CreateUnorderedAccessView"))
        return *injected;
    // Unlike the shader resource view, this one needs a description, and the buffer must be
    // structured as well as bound for unordered access.
    auto* buffer = dynamic_cast<Buffer*>(resource);
    if (buffer == nullptr || !buffer->usable() || &buffer->device() != this || desc == nullptr
        || (buffer->description().BindFlags & D3D11_BIND_UNORDERED_ACCESS) == 0
        || (buffer->description().MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) == 0)
        return E_INVALIDARG;
    const UINT stride = buffer->description().StructureByteStride;
    // Whole elements in the buffer: 64 bytes with a stride of 4 give 16, so NumElements may be 1
    // to 16. The division relies on a structured buffer having a non-zero stride.
    const UINT elements = buffer->description().ByteWidth / stride;
    // A view must start at element 0 but may stop short of the buffer's end. Only 4-byte elements
    // are taken, with no view flags and no typed format.
    if (desc->Format != DXGI_FORMAT_UNKNOWN || desc->ViewDimension != D3D11_UAV_DIMENSION_BUFFER
        || desc->Buffer.FirstElement != 0 || desc->Buffer.NumElements == 0
        || desc->Buffer.NumElements > elements || desc->Buffer.Flags != 0 || stride != 4)
        return E_INVALIDARG;
    if (view == nullptr)
        return S_FALSE;
    *view = new UnorderedAccessView(*this, *buffer, desc->Buffer.NumElements);
    return S_OK;
}

HRESULT Direct3DDevice::CreateComputeShader(const void* bytecode, SIZE_T length,
                                            ID3D11ClassLinkage* linkage,
                                            ID3D11ComputeShader** shader)
{
    if (!alive())
        return E_FAIL;
    if (shader != nullptr)
        *shader = nullptr;
    if (const std::optional<HRESULT> injected =
            injectedResult("ID3D11Device::CreateComputeShader"))
        return *injected;
    // Class linkage is refused outright. Feature level constants grow with the level, so the
    // comparison turns away 10_0 and 10_1 devices even when the bytecode is good.
    if (linkage != nullptr || !isComputeBytecode(bytecode, length)
        || level < D3D_FEATURE_LEVEL_11_0)
        return E_INVALIDARG;
    if (shader == nullptr)
        return S_FALSE;
    *shader = new ComputeShader(*this);
    return S_OK;
}

HRESULT Direct3DDevice::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query)
{
    if (!alive())
        return E_FAIL;
    if (query != nullptr)
        *query = nullptr;
    if (const std::optional<HRESULT> injected = injectedResult("ID3D11Device::CreateQuery"))
        return *injected;
    // Event queries are the only kind made; a timestamp or occlusion query gets E_INVALIDARG.
    if (desc == nullptr || desc->Query != D3D11_QUERY_EVENT || desc->MiscFlags != 0)
        return E_INVALIDARG;
    if (query == nullptr)
        return S_FALSE;
    *query = new EventQuery(*this);
    return S_OK;
}

void Direct3DDevice::GetImmediateContext(ID3D11DeviceContext** context)
{
    if (!alive() || context == nullptr)
        return;
    // The context is a member of the device, so each call hands out the same pointer. The
    // reference added here belongs to the caller, who must release it.
    immediate.AddRef();
    *context = &immediate;
}

} // namespace compat

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE,
                                 UINT, const D3D_FEATURE_LEVEL* featureLevels,
                                 UINT featureLevelCount, UINT sdkVersion, ID3D11Device** device,
                                 D3D_FEATURE_LEVEL* featureLevel,
                                 ID3D11DeviceContext** immediateContext)
{
    if (device != nullptr)
        *device = nullptr;
    if (immediateContext != nullptr)
        *immediateContext = nullptr;
    // Recorded before injection and validation, so refused requests are seen too. A null list is
    // recorded as empty whatever count came with it, which keeps the span from reaching through
    // null.
    compat::recordDeviceRequest(driverType,
                                {featureLevels, featureLevels != nullptr ? featureLevelCount : 0});
    if (const std::optional<HRESULT> injected = compat::injectedResult("D3D11CreateDevice"))
        return *injected;
    if (sdkVersion != D3D11_SDK_VERSION || !compat::driverTypeFits(adapter, driverType)
        || (featureLevels == nullptr && featureLevelCount != 0))
        return E_INVALIDARG;
    // A driver type that is valid in itself can still be set to fail on this machine; its own
    // failure code is returned.
    if (const HRESULT chosen = compat::driverTypeResult(driverType); FAILED(chosen))
        return chosen;
    // Only a null list brings in the defaults. A non-null list with a count of 0 stays empty, so
    // no level is found and the call ends in E_INVALIDARG.
    const auto asked = featureLevels == nullptr
                           ? std::span<const D3D_FEATURE_LEVEL>(compat::kDefaultLevels)
                           : std::span<const D3D_FEATURE_LEVEL>(featureLevels, featureLevelCount);
    const D3D_FEATURE_LEVEL best = compat::driverTypeBestLevel(driverType);
    // Takes the first acceptable level in the caller's order, not the highest. With a best of
    // 10_1, the list 11_1, 11_0, 10_1 gives 10_1; with a best of 11_1, the list 11_0, 11_1 gives
    // 11_0. Levels missing from kLevels, such as 9_3, are skipped.
    const auto level = std::ranges::find_if(asked, [best](D3D_FEATURE_LEVEL candidate) {
        return candidate <= best && std::ranges::find(compat::kLevels, candidate)
                                        != std::end(compat::kLevels);
    });
    const std::optional<uint64_t> onAdapter = compat::DxgiAdapter::deviceAdapter(adapter);
    if (level == asked.end() || !onAdapter)
        return E_INVALIDARG;
    // Written before the S_FALSE return, so a caller can learn the level without making a device.
    if (featureLevel != nullptr)
        *featureLevel = *level;
    if (device == nullptr && immediateContext == nullptr)
        return S_FALSE;
    auto* made = new compat::Direct3DDevice(*onAdapter, *level);
    compat::countDeviceCreated();
    // The context is taken while the creation reference still holds the device. That reference
    // then passes to the caller, or is dropped if only the context was wanted.
    if (immediateContext != nullptr)
        made->GetImmediateContext(immediateContext);
    if (device != nullptr)
        *device = made;
    else
        made->Release();
    return S_OK;
}
