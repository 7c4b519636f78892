// Account names: the machine's accounts are the host's users.

#include "Accounts.h"

#include "Failures.h"
#include "SidBytes.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <sim/Security.h>
#include <winaccounts.h>
#include <winerror.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

namespace compat {
namespace {

// S-1-5-21-1004336348-1177238915-682003330, the domain of the process token's default user,
// with its relative id to follow.
constexpr std::array<uint8_t, 24> kMachineDomain = {
    1,    5,    0,    0,    0,    0,    0,    5,    21,   0,    0,    0,
    0xdc, 0xe1, 0xdd, 0x3b, 0x83, 0xf5, 0x2a, 0x46, 0x82, 0x79, 0xa6, 0x28};
// Above the relative ids Windows gives accounts of its own.
constexpr uint32_t kHostUserBase = 0x10000;
constexpr size_t kHostNameRoom = 256;

std::optional<std::u16string> hostUserName(uid_t user)
{
    const passwd* entry = getpwuid(user);
    if (entry == nullptr)
        return std::nullopt;
    return fromUtf8(entry->pw_name);
}

// The host user the SID stands for.
std::optional<uid_t> hostUserOf(std::span<const uint8_t> sid)
{
    if (std::ranges::equal(sid, sim::processUser()))
        return geteuid();
    if (sid.size() != kMachineDomain.size() + 4
        || !std::equal(kMachineDomain.begin(), kMachineDomain.end(), sid.begin()))
        return std::nullopt;
    const uint32_t rid = uint32_t(sid[24]) | uint32_t(sid[25]) << 8 | uint32_t(sid[26]) << 16
                       | uint32_t(sid[27]) << 24;
    if (rid < kHostUserBase)
        return std::nullopt;
    return uid_t(rid - kHostUserBase);
}

std::u16string machineName()
{
    std::array<char, kHostNameRoom> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return u"LOCALHOST";
    return fromUtf8(name.data());
}

// Copies the text with its null when *room allows; *room is what it takes, less the null once
// copied.
bool place(const std::u16string& text, LPWSTR to, DWORD* room)
{
    if (to == nullptr || *room <= text.size()) {
        *room = DWORD(text.size() + 1);
        return false;
    }
    std::ranges::copy(text, to);
    to[text.size()] = 0;
    *room = DWORD(text.size());
    return true;
}

} // namespace

std::vector<uint8_t> sidOfHostUser(uid_t user)
{
    if (user == geteuid())
        return sim::processUser();
    std::vector<uint8_t> sid(kMachineDomain.begin(), kMachineDomain.end());
    const uint32_t rid = kHostUserBase + uint32_t(user);
    for (int shift = 0; shift < 32; shift += 8)
        sid.push_back(uint8_t(rid >> shift));
    return sid;
}

} // namespace compat

BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize,
                              LPWSTR domainName, LPDWORD domainSize, PSID_NAME_USE use)
{
    using namespace compat;
    if (failsByInjection("LookupAccountSidW"))
        return FALSE;
    const std::optional<DWORD> length = sidLength(sid);
    if (systemName != nullptr || !length || nameSize == nullptr || domainSize == nullptr
        || use == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<uid_t> user =
        hostUserOf(std::span(static_cast<const uint8_t*>(sid), *length));
    const std::optional<std::u16string> account = user ? hostUserName(*user) : std::nullopt;
    if (!account) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    const std::u16string domain = machineName();
    const DWORD nameRoom = *nameSize;
    const DWORD domainRoom = *domainSize;
    if (nameRoom <= account->size() || domainRoom <= domain.size()) {
        *nameSize = DWORD(account->size() + 1);
        *domainSize = DWORD(domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    place(*account, name, nameSize);
    place(domain, domainName, domainSize);
    *use = SidTypeUser;
    return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    using namespace compat;
    if (failsByInjection("GetUserNameW"))
        return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::u16string> account = hostUserName(geteuid());
    if (!account) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    if (!place(*account, buffer, size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Unlike the lookup, this one counts the null.
    ++*size;
    return TRUE;
}
