#pragma once

// What a shared NT handle of a texture refers to: the texture's memory and description, who
// may open it, and its name in the machine's namespace, which lives while a handle does.
// Opened textures hold the memory, not this object, so they outlive the name.

#include "AccessList.h"
#include "HandleTable.h"
#include "NamedObjects.h"
#include "TextureMemory.h"

#include <d3d11.h>

#include <memory>
#include <string_view>

namespace compat {

class SharedResource final : public KernelObject
{
public:
    // Under `name` when it has one; null with DXGI_ERROR_NAME_ALREADY_EXISTS in `result` when
    // an object of the namespace holds the name, or with the namespace's refusal.
    static std::shared_ptr<SharedResource> make(const WCHAR* name,
                                                std::shared_ptr<TextureMemory> memory,
                                                const D3D11_TEXTURE2D_DESC& desc,
                                                AccessList access, DWORD handleAccess,
                                                HRESULT& result);
    // The one that holds the name; null with the failure in `result`, among them
    // ERROR_NOT_SUPPORTED for a name another process holds.
    static std::shared_ptr<SharedResource> open(const WCHAR* name, HRESULT& result);

    // Read, write or both: the access a handle or an opening may ask for.
    static bool isSharedAccess(DWORD access);

    std::string_view kind() const override { return "shared resource"; }
    std::u16string_view name() const override;

    const D3D11_TEXTURE2D_DESC& description() const { return desc; }
    const std::shared_ptr<TextureMemory>& memory() const { return texture; }
    // Whether the process's user may open it with `access`, which the handle must also allow.
    bool grants(DWORD access) const;

private:
    SharedResource(std::unique_ptr<SharedRecord> record, std::shared_ptr<TextureMemory> memory,
                   const D3D11_TEXTURE2D_DESC& desc, AccessList access, DWORD handleAccess);

    std::unique_ptr<SharedRecord> record; // null for an unnamed handle
    std::shared_ptr<TextureMemory> texture; // null for another process's
    D3D11_TEXTURE2D_DESC desc;
    AccessList access;
    DWORD handleAccess;
};

} // namespace compat
