/*
 * Creates and finds shared textures, by name or without one. Named ones go through openNamed,
 * which receives a callback that wraps a namespace record in a SharedResource. make attaches the
 * texture memory only to a fresh record and open attaches none, so a null texture marks a name
 * whose memory this process does not have. Failures come back as a null pointer with the reason in
 * result.
 */
#include "SharedResource.h"

#include <dxgi1_2.h>
#include <errhandlingapi.h>
#include <sim/Security.h>
#include <winerror.h>

namespace compat {

SharedResource::SharedResource(std::unique_ptr<SharedRecord> shared,
                               std::shared_ptr<TextureMemory> memory,
                               const D3D11_TEXTURE2D_DESC& description, AccessList list,
                               DWORD allowed)
    : record(std::move(shared)), texture(std::move(memory)), desc(description),
      access(std::move(list)), handleAccess(allowed)
{
}

std::shared_ptr<SharedResource> SharedResource::make(const WCHAR* name,
                                                     std::shared_ptr<TextureMemory> memory,
                                                     const D3D11_TEXTURE2D_DESC& desc,
                                                     AccessList list, DWORD handleAccess,
                                                     HRESULT& result)
{
    result = S_OK;
    // Without a name there is no record and nothing to collide with. The constructor is private,
    // so make_shared could not reach it and plain new is used.
    if (name == nullptr)
        return std::shared_ptr<SharedResource>(
            new SharedResource(nullptr, std::move(memory), desc, std::move(list), handleAccess));
    bool existed = false;
    // Keeps the typed pointer, since openNamed returns only a KernelObject.
    std::shared_ptr<SharedResource> made;
    const std::shared_ptr<KernelObject> held = openNamed(
        name, NamedKind::SharedResource, 0, true,
        [&](std::unique_ptr<SharedRecord> record, bool fresh) -> std::shared_ptr<KernelObject> {
            // Another process's record: this process only learns that the name is taken.
            made.reset(new SharedResource(std::move(record), fresh ? memory : nullptr, desc,
                                          list, handleAccess));
            return made;
        },
        existed);
    if (held == nullptr) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD error = GetLastError();
        result = error == ERROR_INVALID_HANDLE ? DXGI_ERROR_NAME_ALREADY_EXISTS
                                               : HRESULT_FROM_WIN32(error);
        return nullptr;
    }
    // An existing object is not handed out: held lets go of it on return and the caller gets only
    // the error.
    if (existed) {
        result = DXGI_ERROR_NAME_ALREADY_EXISTS;
        return nullptr;
    }
    return made;
}

std::shared_ptr<SharedResource> SharedResource::open(const WCHAR* name, HRESULT& result)
{
    bool existed = false;
    const std::shared_ptr<KernelObject> held = openNamed(
        name, NamedKind::SharedResource, 0, false,
        [](std::unique_ptr<SharedRecord> record, bool) -> std::shared_ptr<KernelObject> {
            return std::shared_ptr<SharedResource>(new SharedResource(
                std::move(record), nullptr, D3D11_TEXTURE2D_DESC{}, AccessList(), 0));
        },
        existed);
    // The cast also gives null when held is null, so one test covers both.
    auto found = std::dynamic_pointer_cast<SharedResource>(held);
    if (found == nullptr) {
        result = HRESULT_FROM_WIN32(GetLastError());
        return nullptr;
    }
    // The name was found, but without texture memory there is nothing for this process to open.
    if (found->texture == nullptr) {
        result = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    result = S_OK;
    return found;
}

bool SharedResource::isSharedAccess(DWORD access)
{
    // At least one of the two bits must be set and no other: read, write and both pass, while 0 or
    // a generic right fails.
    constexpr DWORD kSharedAccess = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;
    return access != 0 && (access & ~kSharedAccess) == 0;
}

std::u16string_view SharedResource::name() const
{
    return record != nullptr ? std::u16string_view(record->name()) : std::u16string_view();
}

// Both limits must allow every wanted bit. A handle made for reading alone refuses read and write
// together at the first test, because the write bit remains after masking, and the access list is
// not consulted.
bool SharedResource::grants(DWORD wanted) const
{
    return (wanted & ~handleAccess) == 0 && access.grants(sim::processUser(), wanted);
}

} // namespace compat
