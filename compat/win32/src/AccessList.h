#pragma once

// Who may open a shared handle: the access control list of the security descriptor it was made
// with, copied as the handle is made, as Windows keeps it with the object.

#include <minwinbase.h>
#include <winnt.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace compat {

class AccessList
{
public:
    // None when the descriptor or its list is not valid. No attributes, or no descriptor,
    // or a descriptor without a list present: the creator's user and LocalSystem may do all.
    static std::optional<AccessList> of(const SECURITY_ATTRIBUTES* attributes);

    // Whether the entries give `sid` the generic rights of `access` (DXGI_SHARED_RESOURCE_READ
    // and _WRITE): allowed entries add rights, a denied entry that names one of them first
    // refuses.
    bool grants(std::span<const uint8_t> sid, DWORD access) const;

private:
    struct Entry
    {
        bool allows;
        DWORD mask;
        std::vector<uint8_t> sid;
    };

    static std::optional<AccessList> fromAcl(const void* acl);

    bool everybody = false;
    std::vector<Entry> entries;
};

} // namespace compat
