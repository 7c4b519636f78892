/*
 * Answers questions about other processes, such as who listens on a port, which image and user a
 * process has, and stops or ends one by its id. Each function opens what it needs for the one call
 * and closes it through an owning handle, so nothing is kept between calls. The lookups report
 * failure as an empty string or as 0 instead of an error. An id is only a number that Windows can
 * reuse, so the functions that stop a process open it first and then act and wait on that handle.
 */
#include "common/ProcessFacts.h"

#include "common/OwnedHandle.h"
#include "windows/StopEvent.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

namespace Vonari {
namespace {

constexpr DWORD kImageRoom = MAX_PATH;
constexpr DWORD kNameRoom = 256;

// With the default of -1 the text must end in a null character.
QString fromWide(const WCHAR* text, qsizetype units = -1)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

OwnedHandle openProcess(DWORD access, uint32_t processId)
{
    return OwnedHandle(OpenProcess(access, FALSE, processId));
}

// One listener table of the family read whole, in two calls: the size, then the rows.
template <typename Table>
uint32_t ownerIn(ULONG family, int port)
{
    DWORD size = 0;
    if (GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0)
        != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    // The table can grow between the two calls. The second then reports too small a buffer, and
    // the answer is 0 as if nobody listened.
    std::vector<BYTE> bytes(size);
    if (GetExtendedTcpTable(bytes.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0)
        != ERROR_SUCCESS)
        return 0;
    const auto* table = reinterpret_cast<const Table*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // The port is stored in network byte order in the low 16 bits: port 80 reads as 0x5000 on
        // a little-endian machine, and ntohs turns that back into 80.
        if (ntohs(u_short(table->table[i].dwLocalPort)) == port)
            return table->table[i].dwOwningPid;
    }
    return 0;
}

} // namespace

uint32_t tcpPortOwner(int port)
{
    // The IPv6 table is read only when no IPv4 listener has the port, so with one in each the IPv4
    // owner is returned.
    const uint32_t owner = ownerIn<MIB_TCPTABLE_OWNER_PID>(AF_INET, port);
    return owner != 0 ? owner : ownerIn<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, port);
}

QString processImagePath(uint32_t processId)
{
    const OwnedHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
    if (process == nullptr)
        return {};
    WCHAR image[kImageRoom];
    // Holds the room on the way in and the length without the terminator on the way out.
    DWORD units = kImageRoom;
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &units))
        return {};
    return fromWide(image, qsizetype(units));
}

QString processUserName(uint32_t processId)
{
    const OwnedHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
    if (process == nullptr)
        return {};
    HANDLE opened = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &opened))
        return {};
    const OwnedHandle token(opened);
    DWORD size = 0;
    // This call is meant to fail; it only fetches the size needed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<BYTE> bytes(size);
    if (!GetTokenInformation(token.get(), TokenUser, bytes.data(), size, &size))
        return {};
    // The SID is a pointer into the same buffer, so the bytes must stay alive until the account
    // lookup is done.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(bytes.data());
    WCHAR name[kNameRoom];
    WCHAR domain[kNameRoom];
    DWORD nameUnits = kNameRoom;
    DWORD domainUnits = kNameRoom;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, user->User.Sid, name, &nameUnits, domain, &domainUnits,
                           &use))
        return {};
    return fromWide(name, qsizetype(nameUnits));
}

QString currentUserName()
{
    WCHAR name[kNameRoom];
    DWORD units = kNameRoom;
    if (!GetUserNameW(name, &units))
        return {};
    // The count from GetUserNameW includes the terminator, so the text is read up to its null
    // instead of by that count.
    return fromWide(name);
}

bool stoppedWhenAsked(uint32_t processId, uint32_t waitMs)
{
    // Opened before the signal, so that a process which stops at once can still be waited for.
    const OwnedHandle process = openProcess(SYNCHRONIZE, processId);
    if (process == nullptr || !signalServerStop())
        return false;
    return WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0;
}

EndOutcome endProcess(uint32_t processId, uint32_t exitCode, uint32_t waitMs,
                      const std::function<void()>& opened)
{
    const OwnedHandle process = openProcess(PROCESS_TERMINATE | SYNCHRONIZE, processId);
    // ERROR_INVALID_PARAMETER is how OpenProcess reports an id that no process has; another error,
    // such as access denied, means failure.
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER ? EndOutcome::Gone : EndOutcome::Failed;
    // Runs once the process is known to be open and before it is terminated; it is not called for
    // Gone or a failed open.
    if (opened)
        opened();
    if (!TerminateProcess(process.get(), exitCode))
        return EndOutcome::Failed;
    // TerminateProcess only starts the ending, so the process gets up to waitMs to be gone before
    // the caller goes on.
    WaitForSingleObject(process.get(), waitMs);
    return EndOutcome::Ended;
}

} // namespace Vonari
