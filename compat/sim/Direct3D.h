#pragma once

// The machine's Direct3D 11, as tests set it up and inspect it.
//
// What it models: textures of the formats 87 (B8G8R8A8_UNORM), 88 (B8G8R8X8_UNORM), 28 and 29
// (R8G8B8A8_UNORM and _SRGB, one format group) and 10 (R16G16B16A16_FLOAT), with one mip level
// and one array slice, single-sampled, no misc flags but the sharing ones; other descriptions
// are refused with E_INVALIDARG. A shared texture (D3D11_RESOURCE_MISC_SHARED or _KEYEDMUTEX,
// not both, and _NTHANDLE with one of them) has default usage and no CPU access. CreateTexture2D refuses what Direct3D 11 refuses of usage, binding and CPU
// access: a default texture has no CPU access, an immutable one needs its initial data and has
// neither CPU access nor render-target or unordered-access binding, a dynamic one has CPU
// write access only and no render-target or unordered-access binding, a staging one has CPU
// access and no binding. Map reads or writes only a staging or dynamic texture as its CPU
// access allows, one map at a time; a mapped row is wider than the texture's (the packed row
// and at least 64 bytes more, rounded up to 256), so code that assumes packed rows reads the
// wrong pixels. CopyResource and CopySubresourceRegion refuse textures of another device, of
// different format groups, an immutable or mapped destination, a mapped source, different
// sizes (CopyResource), a source box outside the source or a region outside the destination,
// and the same texture as both ends; the calls return nothing, so a refused copy leaves the
// destination untouched and is recorded here.
//
// Shared textures: a texture made with a keyed mutex answers IDXGIKeyedMutex, each device's
// view of it holding the mutex on its own; every texture answers IDXGIResource1, whose
// CreateSharedHandle needs a texture made with D3D11_RESOURCE_MISC_SHARED_NTHANDLE. A named
// handle takes its name in the namespace of named objects that events share (<sim/Machine.h>):
// a name any object holds is refused with DXGI_ERROR_NAME_ALREADY_EXISTS, and it is gone once
// its last handle is closed; textures opened by it stay. ID3D11Device1::OpenSharedResourceByName
// gives the device a texture over the same pixels and keyed mutex, when the process token's
// user is granted the access asked for (<sim/Security.h>), else E_ACCESSDENIED; a missing
// name is HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). Only names this process made open: the
// driver that makes them is hosted in it. A keyed mutex is taken (AcquireSync) only when nobody
// holds it and it was last released with the key asked for (0 at first), waiting on the
// machine's clock up to the time-out (WAIT_TIMEOUT); it is given back (ReleaseSync, with the
// next key) only by its holder (DXGI_ERROR_INVALID_CALL otherwise, also for a holder that asks
// again). When the holder's view of the texture is released, or a test abandons it, the mutex
// is abandoned for good, as DXGI's is: every later AcquireSync of any key, through any view,
// answers WAIT_ABANDONED at once and takes nothing, so that only a texture made anew is usable.
//
// Reference counts behave as COM's: each texture and each reference handed out by
// GetImmediateContext holds its device; an object whose last reference is released is gone,
// and every later call on it is counted here instead of being carried out. D3D11CreateDevice,
// ID3D11Device::CreateTexture2D, ID3D11Device::QueryInterface (for ID3D11Device1 only),
// ID3D11DeviceContext::Map, ID3D11Texture2D::QueryInterface,
// IDXGIResource1::CreateSharedHandle and ID3D11Device1::OpenSharedResourceByName can be made to
// fail (sim::failNext).

#include <d3d11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

// A call Direct3D refused without saying so to its caller.
struct Direct3DRefusal
{
    std::string call; // "CopyResource", "CopySubresourceRegion" or "Unmap"
    std::string reason;
};
std::vector<Direct3DRefusal> direct3DRefusals();

// What D3D11CreateDevice answers for a driver type (hardware, WARP or reference) from now on:
// `result` when it is a failure, else a device at the best asked level up to `best`. Until a
// test chooses, every driver type comes up and offers 11_1.
void setDriverTypeResult(D3D_DRIVER_TYPE type, HRESULT result);
void setDriverTypeLevel(D3D_DRIVER_TYPE type, D3D_FEATURE_LEVEL best);

// One D3D11CreateDevice call since the reset: its driver type and the feature levels it asked
// for, in its order (empty when it named none).
struct DeviceRequest
{
    D3D_DRIVER_TYPE driverType;
    std::vector<D3D_FEATURE_LEVEL> levels;
};
std::vector<DeviceRequest> deviceRequests();

// Devices D3D11CreateDevice made since the reset.
unsigned devicesCreated();
// COM objects of the machine not yet released to zero: devices and textures.
std::size_t liveComObjects();
// Calls made on objects after their last reference was released (an extra Release among them).
std::size_t callsOnReleasedObjects();

// The texture's pixels as rows of width × bytes-per-pixel bytes, top row first.
std::vector<uint8_t> texturePixels(ID3D11Texture2D* texture);
// Replaces them, as the GPU would draw into the texture; `pixels` holds packed rows.
void setTexturePixels(ID3D11Texture2D* texture, std::span<const uint8_t> pixels);
// The texture's keyed mutex is abandoned, as when its holder's device is lost; throws
// std::invalid_argument for a texture made without one.
void abandonKeyedMutex(ID3D11Texture2D* texture);

// Forgets the refusals, counts, requests and the driver types' answers; objects released
// before stay gone.
void resetDirect3D();

} // namespace sim
