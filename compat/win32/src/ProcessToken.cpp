// The process token: a snapshot of the process's user, which tests set.

#include "Failures.h"
#include "HandleTable.h"
#include "ProcessTable.h"
#include "SidBytes.h"
#include "Tokens.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <securitybaseapi.h>
#include <sim/Security.h>
#include <winerror.h>
#include <winprocesses.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace compat {
namespace {

// Both the user at start and the one resetSecurity restores. It passes through setProcessUser
// there, so it has to stay one whole valid SID or the reset throws.
const std::vector<uint8_t> kDefaultUser = {
    1,    5,    0,    0,    0,    0,    0,    5,    21,   0,    0,    0,    0xdc, 0xe1,
    0xdd, 0x3b, 0x83, 0xf5, 0x2a, 0x46, 0x82, 0x79, 0xa6, 0x28, 0xe9, 0x03, 0x00, 0x00};

// Readers and writers go through the lock, and readers take a copy of the SID.
struct User
{
    std::mutex lock;
    std::vector<uint8_t> sid = kDefaultUser;
};

User& user()
{
    static User instance;
    return instance;
}

// Both members are const, so a token can be read from several threads without a lock, and a later
// setProcessUser does not change the user of a token already opened.
class Token final : public KernelObject
{
public:
    Token(std::vector<uint8_t> user, bool primary)
        : userSid(std::move(user))
        , primaryToken(primary)
    {
    }
    std::string_view kind() const override { return "token"; }
    const std::vector<uint8_t>& user() const { return userSid; }
    bool primary() const { return primaryToken; }

private:
    const std::vector<uint8_t> userSid;
    const bool primaryToken;
};

// The user of the process a handle stands for: this one's, or a simulated process's.
std::optional<std::vector<uint8_t>> userOfProcess(HANDLE process)
{
    // This process has to be recognised first, because processOf answers null for it. Its user is
    // read at this moment, which makes the token a snapshot.
    const std::optional<HandleEntry> entry = entryOf(process);
    if (entry && entry->object == currentProcessObject())
        return sim::processUser();
    const std::shared_ptr<SimulatedProcess> other =
        processOf(process, PROCESS_QUERY_LIMITED_INFORMATION);
    if (other == nullptr)
        return std::nullopt;
    return other->user();
}

} // namespace

// Answers the user of a primary token whose handle allows the access. An impersonation token, such
// as DuplicateTokenEx can make, fails with ERROR_BAD_TOKEN_TYPE.
std::optional<std::vector<uint8_t>> primaryTokenUser(HANDLE token, DWORD access)
{
    const std::shared_ptr<Token> found = objectAs<Token>(token, access);
    if (found == nullptr)
        return std::nullopt;
    if (!found->primary()) {
        SetLastError(ERROR_BAD_TOKEN_TYPE);
        return std::nullopt;
    }
    return found->user();
}

} // namespace compat

namespace sim {

void setProcessUser(std::vector<uint8_t> sid)
{
    const std::optional<std::span<const uint8_t>> whole = compat::sidIn(sid);
    // Comparing the sizes refuses a valid SID that is followed by further bytes. The check comes
    // before the stored user is touched, so a throw leaves the former one in place.
    if (!whole || whole->size() != sid.size())
        throw std::invalid_argument("not one whole valid SID");
    compat::User& u = compat::user();
    std::lock_guard guard(u.lock);
    u.sid = std::move(sid);
}

// Returns a copy made under the lock; a reference would let the caller read the bytes while
// setProcessUser replaces them.
std::vector<uint8_t> processUser()
{
    compat::User& u = compat::user();
    std::lock_guard guard(u.lock);
    return u.sid;
}

void resetSecurity()
{
    setProcessUser(compat::kDefaultUser);
}

} // namespace sim

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    using namespace compat;
    if (failsByInjection("OpenProcessToken"))
        return FALSE;
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    // The caller's handle is null by now, so a failure from here on does not leave an old value in
    // it.
    std::optional<std::vector<uint8_t>> user = userOfProcess(process);
    if (!user)
        return FALSE;
    *token = addHandle(std::make_shared<Token>(std::move(*user), true), desiredAccess);
    return TRUE;
}

// The new token takes over the user of the existing one and gets its kind from tokenType, so a
// primary token can yield an impersonation token and the other way round. The impersonation level
// is checked for its upper bound and then dropped; the new handle carries desiredAccess as given.
BOOL WINAPI DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, LPSECURITY_ATTRIBUTES,
                             SECURITY_IMPERSONATION_LEVEL impersonationLevel,
                             TOKEN_TYPE tokenType, HANDLE* newToken)
{
    using namespace compat;
    if (failsByInjection("DuplicateTokenEx"))
        return FALSE;
    if (newToken == nullptr || impersonationLevel > SecurityDelegation
        || (tokenType != TokenPrimary && tokenType != TokenImpersonation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *newToken = nullptr;
    // The right to duplicate is asked of the existing handle, whatever access the new one is to
    // have.
    const std::shared_ptr<Token> found = objectAs<Token>(existingToken, TOKEN_DUPLICATE);
    if (found == nullptr)
        return FALSE;
    *newToken = addHandle(std::make_shared<Token>(found->user(), tokenType == TokenPrimary),
                          desiredAccess);
    return TRUE;
}

// Answers the TokenUser class alone. The handle is checked before the other arguments, so a bad
// handle is what gets reported when both are wrong.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                LPVOID information, DWORD informationLength, DWORD* returnLength)
{
    using namespace compat;
    if (failsByInjection("GetTokenInformation"))
        return FALSE;
    const std::shared_ptr<Token> found = objectAs<Token>(token, TOKEN_QUERY);
    if (found == nullptr)
        return FALSE;
    if (informationClass != TokenUser || returnLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The buffer holds a TOKEN_USER followed by the SID's bytes. With 64-bit pointers that is 16 +
    // 28 = 44 bytes for the default user. The length is written before the buffer is checked, so a
    // first call with a null buffer learns what to allocate.
    const std::vector<uint8_t>& sid = found->user();
    *returnLength = DWORD(sizeof(TOKEN_USER) + sid.size());
    if (information == nullptr || informationLength < *returnLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* bytes = static_cast<BYTE*>(information);
    // The SID goes behind the structure, and the structure's pointer leads to that place in the
    // caller's own buffer. A caller that copies the buffer elsewhere still has a pointer into the
    // first one.
    std::memcpy(bytes + sizeof(TOKEN_USER), sid.data(), sid.size());
    *static_cast<TOKEN_USER*>(information) = TOKEN_USER{{bytes + sizeof(TOKEN_USER), 0}};
    return TRUE;
}
