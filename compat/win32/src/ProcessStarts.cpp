// Starting programs: each start adds a simulated process of the image the command line names.

#include "Failures.h"
#include "HandleTable.h"
#include "ProcessTable.h"
#include "Tokens.h"

#include <errhandlingapi.h>
#include <securitybaseapi.h>
#include <sim/Processes.h>
#include <sim/Security.h>
#include <winerror.h>
#include <winprocesses.h>

#include <mutex>
#include <optional>

namespace compat {
namespace {

// The first thread of a started process; nothing waits on it here.
class StartedThread final : public KernelObject
{
public:
    std::string_view kind() const override { return "thread"; }
};

// The log of starts, in the order they were recorded, shared by all threads.
struct Starts
{
    std::mutex lock;
    std::vector<sim::ProcessStart> recorded;
};

Starts& starts()
{
    static Starts instance;
    return instance;
}

// The image a command line names first: up to the closing quote, or to the first space.
std::u16string imageOf(std::u16string_view commandLine)
{
    // In `"C:\My App\a.exe" -x` the quotes keep the space, giving C:\My App\a.exe. Without a
    // closing quote the rest of the line is taken.
    if (commandLine.starts_with(u'"')) {
        const size_t close = commandLine.find(u'"', 1);
        return std::u16string(commandLine.substr(1, close == std::u16string_view::npos
                                                        ? std::u16string_view::npos
                                                        : close - 1));
    }
    // Unquoted, C:\My App\a.exe gives C:\My. A line with no space is taken whole, and one that
    // starts with a space gives an empty image, which start() refuses.
    return std::u16string(commandLine.substr(0, commandLine.find(u' ')));
}

// The common part of both calls. `user` is empty for CreateProcessW and holds the token's user for
// CreateProcessWithTokenW.
BOOL start(LPCWSTR applicationName, LPWSTR commandLine, DWORD creationFlags, LPVOID environment,
           LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
           LPPROCESS_INFORMATION information, std::optional<std::vector<uint8_t>> user)
{
    // A null command line becomes an empty one, so it is refused below for naming no image.
    const std::u16string line = commandLine != nullptr ? commandLine : u"";
    const std::u16string image = imageOf(line);
    // Options that are not modelled are refused, not ignored, and this happens before a process is
    // added or a start recorded.
    if (applicationName != nullptr || creationFlags != 0 || environment != nullptr
        || currentDirectory != nullptr || startupInfo == nullptr
        || startupInfo->cb != sizeof(STARTUPINFOW) || information == nullptr || image.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool withToken = user.has_value();
    // The new process joins this process's session, and runs as the token's user if there is one,
    // otherwise as this process's user.
    const std::shared_ptr<SimulatedProcess> process = addSimulatedProcess(
        image, currentSessionId(), withToken ? std::move(*user) : sim::processUser());
    {
        Starts& s = starts();
        std::lock_guard guard(s.lock);
        // Keeps the full command line, not just the image, so tests can check the arguments.
        s.recorded.push_back({process->id(), line, withToken});
    }
    information->dwProcessId = process->id();
    // Derived from the process id: process 1200 gets thread 1201.
    information->dwThreadId = process->id() + 1;
    // The process and thread handles are separate, and under the Windows contract the caller
    // closes both.
    information->hProcess = addHandle(process, kAllAccess);
    information->hThread = addHandle(std::make_shared<StartedThread>(), kAllAccess);
    return TRUE;
}

} // namespace

void forgetProcessStarts()
{
    Starts& s = starts();
    std::lock_guard guard(s.lock);
    // Clears only the log; the simulated processes themselves are not touched here.
    s.recorded.clear();
}

} // namespace compat

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                           LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                           DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation)
{
    using namespace compat;
    if (failsByInjection("CreateProcessW"))
        return FALSE;
    return start(applicationName, commandLine, creationFlags, environment, currentDirectory,
                 startupInfo, processInformation, std::nullopt);
}

BOOL WINAPI CreateProcessWithTokenW(HANDLE token, DWORD logonFlags, LPCWSTR applicationName,
                                    LPWSTR commandLine, DWORD creationFlags, LPVOID environment,
                                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                    LPPROCESS_INFORMATION processInformation)
{
    using namespace compat;
    if (failsByInjection("CreateProcessWithTokenW"))
        return FALSE;
    // Logon options such as loading the user's profile are not modelled, so only zero is accepted.
    if (logonFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<std::vector<uint8_t>> user =
        primaryTokenUser(token, TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY);
    // Without a user nothing is started or recorded.
    if (!user)
        return FALSE;
    return start(applicationName, commandLine, creationFlags, environment, currentDirectory,
                 startupInfo, processInformation, std::move(user));
}

namespace sim {

std::vector<ProcessStart> processStarts()
{
    compat::Starts& s = compat::starts();
    std::lock_guard guard(s.lock);
    // Returns a copy made under the lock, so later starts do not alter what the caller holds.
    return s.recorded;
}

} // namespace sim
