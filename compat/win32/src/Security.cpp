// SIDs, access control lists and absolute security descriptors, written and read in the
// layouts Windows documents for them: they are the caller's memory, not objects of the machine.

#include "Failures.h"
#include "SidBytes.h"

#include <errhandlingapi.h>
#include <securitybaseapi.h>
#include <winerror.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace {

struct WellKnownSid
{
    WELL_KNOWN_SID_TYPE type;
    DWORD rid; // under the NT authority, alone
};

// The types CreateWellKnownSid can make, S-1-5-18 and S-1-5-19; other types end in
// ERROR_INVALID_PARAMETER.
constexpr WellKnownSid kWellKnownSids[] = {
    {WinLocalSystemSid, 18},
    {WinLocalServiceSid, 19},
};

// ACL::AclSize is a WORD, so a longer list could not state its own size.
constexpr DWORD kMaxAclBytes = 0xFFFF;

bool knownAclRevision(DWORD revision)
{
    // Accepts the whole range from ACL_REVISION to ACL_REVISION_DS, 2 to 4.
    return revision >= ACL_REVISION && revision <= ACL_REVISION_DS;
}

// The end of the last entry, or nothing when the entries do not fit the list.
std::optional<DWORD> entriesEnd(const ACL& acl)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&acl);
    // Entries follow the header without gaps, each giving its own size. An 8-byte header and one
    // 20-byte entry end at 28; an empty list ends at 8.
    DWORD at = sizeof(ACL);
    for (WORD i = 0; i < acl.AceCount; ++i) {
        ACE_HEADER header{};
        // The entry's header must lie inside the list before it is read.
        if (at + sizeof header > acl.AclSize)
            return std::nullopt;
        std::memcpy(&header, bytes + at, sizeof header);
        // An entry smaller than its own header is refused, as a size of zero would leave the walk
        // on the same spot.
        if (header.AceSize < sizeof header || at + header.AceSize > acl.AclSize)
            return std::nullopt;
        at += header.AceSize;
    }
    return at;
}

bool securityFailure(DWORD error)
{
    // Returns false, which converts to FALSE, so that callers can set the error and return in one
    // statement.
    SetLastError(error);
    return false;
}

} // namespace

BOOL WINAPI IsValidSid(PSID sid)
{
    return compat::sidLength(sid).has_value() ? TRUE : FALSE;
}

DWORD WINAPI GetLengthSid(PSID sid)
{
    // An invalid SID has length 0, which no valid one can have.
    return compat::sidLength(sid).value_or(0);
}

BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* sidSize)
{
    if (compat::failsByInjection("CreateWellKnownSid"))
        return FALSE;
    const auto known = std::ranges::find(kWellKnownSids, type, &WellKnownSid::type);
    if (sidSize == nullptr || known == std::end(kWellKnownSids))
        return securityFailure(ERROR_INVALID_PARAMETER);
    const std::vector<uint8_t> bytes = compat::ntAuthoritySid(known->rid);
    // The caller's room is saved before the needed size overwrites it. The size is written on
    // success and on a short buffer alike, so a first call with a null sid tells how much to
    // allocate.
    const DWORD room = *sidSize;
    *sidSize = DWORD(bytes.size());
    if (sid == nullptr || room < bytes.size())
        return securityFailure(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(sid, bytes.data(), bytes.size());
    return TRUE;
}

BOOL WINAPI InitializeAcl(PACL acl, DWORD aclLength, DWORD aclRevision)
{
    if (compat::failsByInjection("InitializeAcl"))
        return FALSE;
    // Tested ahead of the pointer, so a null list with a length of 4 fails with
    // ERROR_INSUFFICIENT_BUFFER, not ERROR_INVALID_PARAMETER.
    if (aclLength < sizeof(ACL))
        return securityFailure(ERROR_INSUFFICIENT_BUFFER);
    // The length must also be a multiple of 4, which makes 65532 the largest one accepted.
    if (acl == nullptr || !knownAclRevision(aclRevision) || aclLength > kMaxAclBytes
        || aclLength % sizeof(DWORD) != 0)
        return securityFailure(ERROR_INVALID_PARAMETER);
    *acl = ACL{BYTE(aclRevision), 0, WORD(aclLength), 0, 0};
    return TRUE;
}

// Appends one entry behind the last. Every check comes before the first write, so a refused call
// leaves the list as it was.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD aceRevision, DWORD accessMask, PSID sid)
{
    if (compat::failsByInjection("AddAccessAllowedAce"))
        return FALSE;
    if (acl == nullptr || !knownAclRevision(acl->AclRevision) || acl->AclSize < sizeof(ACL))
        return securityFailure(ERROR_INVALID_ACL);
    if (!knownAclRevision(aceRevision))
        return securityFailure(ERROR_REVISION_MISMATCH);
    const std::optional<DWORD> length = compat::sidLength(sid);
    if (!length)
        return securityFailure(ERROR_INVALID_SID);
    // The list does not store where its entries end, so each call walks them again, which also
    // catches a damaged list.
    const std::optional<DWORD> end = entriesEnd(*acl);
    if (!end)
        return securityFailure(ERROR_INVALID_ACL);
    // SidStart is itself the first DWORD of the SID, so the structure's full size would count it
    // twice. With the 12 bytes of S-1-5-18 the entry takes 8 + 12 = 20.
    const DWORD entryBytes = offsetof(ACCESS_ALLOWED_ACE, SidStart) + *length;
    if (*end + entryBytes > acl->AclSize)
        return securityFailure(ERROR_ALLOTTED_SPACE_EXCEEDED);
    auto* at = reinterpret_cast<BYTE*>(acl) + *end;
    // The cast to WORD loses nothing, since the entry was just found to fit a list of at most
    // 0xFFFF bytes.
    const ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, WORD(entryBytes)};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, Mask), &accessMask, sizeof accessMask);
    std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, *length);
    // The list's revision can rise to the entry's but does not fall.
    acl->AclRevision = BYTE(std::max<DWORD>(acl->AclRevision, aceRevision));
    ++acl->AceCount;
    return TRUE;
}

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (compat::failsByInjection("InitializeSecurityDescriptor"))
        return FALSE;
    if (descriptor == nullptr)
        return securityFailure(ERROR_INVALID_PARAMETER);
    if (revision != SECURITY_DESCRIPTOR_REVISION)
        return securityFailure(ERROR_UNKNOWN_REVISION);
    // All other fields are zero: no owner, no group, no lists and no control bits, hence the
    // absolute form.
    SECURITY_DESCRIPTOR empty{};
    empty.Revision = BYTE(revision);
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = empty;
    return TRUE;
}

BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent,
                                      PACL dacl, BOOL daclDefaulted)
{
    if (compat::failsByInjection("SetSecurityDescriptorDacl"))
        return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (sd == nullptr)
        return securityFailure(ERROR_INVALID_PARAMETER);
    // Holds only after InitializeSecurityDescriptor, or an equal setup by the caller, has written
    // the revision.
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION)
        return securityFailure(ERROR_UNKNOWN_REVISION);
    // A self-relative descriptor holds offsets where this function would store a pointer.
    if ((sd->Control & SE_SELF_RELATIVE) != 0)
        return securityFailure(ERROR_INVALID_SECURITY_DESCR);
    // Both bits are cleared first so that a repeated call replaces the earlier answer instead of
    // adding to it.
    sd->Control &= ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    if (daclPresent != FALSE)
        sd->Control |= SE_DACL_PRESENT | (daclDefaulted != FALSE ? SE_DACL_DEFAULTED : 0);
    // Only the pointer is stored, so the list must live as long as the descriptor is used. A null
    // list marked present still differs from an absent one by SE_DACL_PRESENT.
    sd->Dacl = daclPresent != FALSE ? dacl : nullptr;
    return TRUE;
}
