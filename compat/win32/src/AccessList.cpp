#include "AccessList.h"

#include "SidBytes.h"

#include <dxgi1_2.h>
#include <securitybaseapi.h>
#include <sim/Security.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace compat {
namespace {

constexpr DWORD kGenericAll = 0x10000000;
constexpr DWORD kLocalSystemRid = 18;

// GENERIC_ALL holds both rights a shared texture has.
DWORD genericRights(DWORD mask)
{
    return (mask & kGenericAll) != 0 ? DWORD(GENERIC_READ | GENERIC_WRITE) : mask;
}

} // namespace

std::optional<AccessList> AccessList::of(const SECURITY_ATTRIBUTES* attributes)
{
    const auto* descriptor = attributes != nullptr
                                 ? static_cast<const SECURITY_DESCRIPTOR*>(
                                       attributes->lpSecurityDescriptor)
                                 : nullptr;
    if (descriptor == nullptr || (descriptor->Control & SE_DACL_PRESENT) == 0) {
        if (descriptor != nullptr && descriptor->Revision != SECURITY_DESCRIPTOR_REVISION)
            return std::nullopt;
        AccessList defaults;
        defaults.entries.push_back({true, kGenericAll, sim::processUser()});
        defaults.entries.push_back({true, kGenericAll, ntAuthoritySid(kLocalSystemRid)});
        return defaults;
    }
    if (descriptor->Revision != SECURITY_DESCRIPTOR_REVISION
        || (descriptor->Control & SE_SELF_RELATIVE) != 0)
        return std::nullopt;
    if (descriptor->Dacl == nullptr) {
        AccessList open;
        open.everybody = true;
        return open;
    }
    return fromAcl(descriptor->Dacl);
}

std::optional<AccessList> AccessList::fromAcl(const void* acl)
{
    ACL header{};
    std::memcpy(&header, acl, sizeof header);
    if (header.AclRevision < ACL_REVISION || header.AclRevision > ACL_REVISION_DS
        || header.AclSize < sizeof header)
        return std::nullopt;
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(acl), header.AclSize);
    AccessList list;
    std::size_t at = sizeof header;
    for (WORD i = 0; i < header.AceCount; ++i) {
        ACE_HEADER ace{};
        if (at + sizeof ace > bytes.size())
            return std::nullopt;
        std::memcpy(&ace, &bytes[at], sizeof ace);
        if (ace.AceSize < sizeof ace || at + ace.AceSize > bytes.size())
            return std::nullopt;
        const std::span<const uint8_t> entry = bytes.subspan(at, ace.AceSize);
        at += ace.AceSize;
        // Entries of other kinds give and refuse nothing here.
        if (ace.AceType != ACCESS_ALLOWED_ACE_TYPE && ace.AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        constexpr std::size_t kSidAt = offsetof(ACCESS_ALLOWED_ACE, SidStart);
        if (entry.size() < kSidAt)
            return std::nullopt;
        const std::optional<std::span<const uint8_t>> sid = sidIn(entry.subspan(kSidAt));
        if (!sid)
            return std::nullopt;
        DWORD mask = 0;
        std::memcpy(&mask, &entry[offsetof(ACCESS_ALLOWED_ACE, Mask)], sizeof mask);
        list.entries.push_back(
            {ace.AceType == ACCESS_ALLOWED_ACE_TYPE, mask, {sid->begin(), sid->end()}});
    }
    return list;
}

bool AccessList::grants(std::span<const uint8_t> sid, DWORD access) const
{
    if (everybody)
        return true;
    const DWORD wanted = ((access & DXGI_SHARED_RESOURCE_READ) != 0 ? GENERIC_READ : 0)
                         | ((access & DXGI_SHARED_RESOURCE_WRITE) != 0 ? GENERIC_WRITE : 0);
    DWORD granted = 0;
    for (const Entry& entry : entries) {
        if (!std::ranges::equal(entry.sid, sid))
            continue;
        const DWORD rights = genericRights(entry.mask) & wanted;
        if (!entry.allows && (rights & ~granted) != 0)
            return false;
        if (entry.allows)
            granted |= rights;
    }
    return wanted != 0 && (granted & wanted) == wanted;
}

} // namespace compat
