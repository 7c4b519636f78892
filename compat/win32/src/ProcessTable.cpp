// The machine's process table and the calls that find, name and end its processes.

#include "ProcessTable.h"

#include "Failures.h"
#include "HostProcess.h"
#include "Waits.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <sim/Processes.h>
#include <sim/Security.h>
#include <winerror.h>
#include <winprocesses.h>

#include <algorithm>
#include <map>

namespace compat {
namespace {

// Ids are handed out four apart, so simulated ids stay multiples of 4: 4194304, 4194308 and so on.
constexpr DWORD kProcessIdStep = 4;
constexpr DWORD kDefaultSession = 1;

// The lock guards the map, the id counter and the session together; code that reads or changes one
// of them holds it.
struct ProcessBook
{
    std::mutex lock;
    std::map<DWORD, std::shared_ptr<SimulatedProcess>> processes;
    // Starts one step below the first id because addSimulatedProcess adds the step before it uses
    // the number: 4194300 + 4 gives 4194304.
    DWORD last = kFirstSimulatedProcessId - kProcessIdStep;
    DWORD session = kDefaultSession;
};

ProcessBook& processBook()
{
    static ProcessBook instance;
    return instance;
}

} // namespace

SimulatedProcess::SimulatedProcess(DWORD id, std::u16string imagePath, DWORD session,
                                   std::vector<uint8_t> user)
    : processId(id)
    , image(std::move(imagePath))
    , logonSession(session)
    , userSid(std::move(user))
{
}

std::optional<UINT> SimulatedProcess::exitCode() const
{
    std::lock_guard guard(lock);
    return code;
}

bool SimulatedProcess::terminate(UINT exitCode)
{
    return end(exitCode);
}

// The first caller decides the exit code; a later one gets false and changes nothing. The code is
// written before `ended`, so a thread that sees running() turn false also finds an exit code.
bool SimulatedProcess::end(UINT exitCode)
{
    {
        std::lock_guard guard(lock);
        if (code)
            return false;
        code = exitCode;
    }
    // `ended` is the word that waits look at, so it has to be set before announce, or a woken
    // waiter's take would still find the process running. Both steps come after the lock is
    // released.
    ended.store(1);
    announce(*this);
    return true;
}

std::shared_ptr<SimulatedProcess> addSimulatedProcess(std::u16string imagePath, DWORD session,
                                                      std::vector<uint8_t> user)
{
    // The token's user is fetched before the table lock is taken, so the two locks are not held at
    // once.
    if (user.empty())
        user = sim::processUser();
    ProcessBook& t = processBook();
    // Covers both the step of the counter and the insertion, so two threads adding at once cannot
    // get the same id.
    std::lock_guard guard(t.lock);
    t.last += kProcessIdStep;
    auto process = std::make_shared<SimulatedProcess>(t.last, std::move(imagePath), session,
                                                      std::move(user));
    t.processes.emplace(t.last, process);
    return process;
}

std::shared_ptr<SimulatedProcess> findProcess(DWORD id)
{
    ProcessBook& t = processBook();
    std::shared_ptr<SimulatedProcess> known;
    {
        std::lock_guard guard(t.lock);
        const auto found = t.processes.find(id);
        if (found != t.processes.end())
            known = found->second;
    }
    // A host process that ended may have left its id to a new one. Opened outside the lock,
    // which the new process takes for its session.
    if (known != nullptr)
        known->refresh();
    // A simulated id is answered from the table alone, with null when it was never added. A host
    // process's entry settles the question while that process still runs.
    if (id >= kFirstSimulatedProcessId || (known != nullptr && known->running()))
        return known;
    // Reached for a host id not seen before, or one whose recorded process has ended.
    std::shared_ptr<SimulatedProcess> host = HostProcess::open(id);
    // With no new process under the id, the ended one stays the answer; null if there was none.
    if (host == nullptr)
        return known;
    std::lock_guard guard(t.lock);
    // Replaces an ended process that had the same id. Whoever still holds the old object keeps it,
    // exit code included.
    t.processes.insert_or_assign(id, host);
    return host;
}

void addHostProcess(std::shared_ptr<SimulatedProcess> process)
{
    ProcessBook& t = processBook();
    std::lock_guard guard(t.lock);
    // The id is read while the arguments are built; the pointer is moved from inside
    // insert_or_assign, so `process` is still valid for id().
    t.processes.insert_or_assign(process->id(), std::move(process));
}

// Copies the pointers, so that callers can walk the list without the lock; a process may end while
// they do.
std::vector<std::shared_ptr<SimulatedProcess>> allProcesses()
{
    ProcessBook& t = processBook();
    std::lock_guard guard(t.lock);
    std::vector<std::shared_ptr<SimulatedProcess>> all;
    for (const auto& entry : t.processes)
        all.push_back(entry.second);
    return all;
}

std::shared_ptr<SimulatedProcess> processOf(HANDLE handle, DWORD access)
{
    return objectAs<SimulatedProcess>(handle, access);
}

DWORD currentSessionId()
{
    ProcessBook& t = processBook();
    std::lock_guard guard(t.lock);
    return t.session;
}

} // namespace compat

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    using namespace compat;
    if (failsByInjection("OpenProcess"))
        return nullptr;
    // The full query right includes the limited one. Without this, a handle opened with
    // PROCESS_QUERY_INFORMATION alone would be refused by the calls here that ask processOf for
    // the limited right.
    if ((desiredAccess & PROCESS_QUERY_INFORMATION) != 0)
        desiredAccess |= PROCESS_QUERY_LIMITED_INFORMATION;
    if (processId == GetCurrentProcessId())
        return addHandle(currentProcessObject(), desiredAccess);
    std::shared_ptr<SimulatedProcess> process = findProcess(processId);
    // An ended process stays in the table but cannot be opened anew; its id fails like an unknown
    // one.
    if (process == nullptr || !process->running()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!process->grants(desiredAccess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return addHandle(std::move(process), desiredAccess);
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode)
{
    using namespace compat;
    if (failsByInjection("TerminateProcess"))
        return FALSE;
    const std::shared_ptr<SimulatedProcess> found = processOf(process, PROCESS_TERMINATE);
    if (found == nullptr)
        return FALSE;
    // terminate answers false both for a process that has ended and for one that may not be ended,
    // and both become access denied.
    if (!found->terminate(exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    using namespace compat;
    if (failsByInjection("GetExitCodeProcess"))
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<HandleEntry> entry = entryOf(process);
    // Compares the object, not the handle's value, so a handle that OpenProcess gave for this
    // process is recognised too.
    if (entry && entry->object == currentProcessObject()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    const std::shared_ptr<SimulatedProcess> found =
        processOf(process, PROCESS_QUERY_LIMITED_INFORMATION);
    if (found == nullptr)
        return FALSE;
    // A host process may have ended since it was last looked at, so its state is refreshed before
    // the code is read. A process that ended with 259 reads like a running one, since that is the
    // value of STILL_ACTIVE.
    found->refresh();
    *exitCode = found->exitCode().value_or(STILL_ACTIVE);
    return TRUE;
}

BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId)
{
    using namespace compat;
    if (failsByInjection("ProcessIdToSessionId"))
        return FALSE;
    if (sessionId == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // This process has no table entry; its session is the one setCurrentSession stores.
    if (processId == GetCurrentProcessId()) {
        *sessionId = currentSessionId();
        return TRUE;
    }
    const std::shared_ptr<SimulatedProcess> found = findProcess(processId);
    if (found == nullptr || !found->running()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *sessionId = found->session();
    return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, DWORD* size)
{
    using namespace compat;
    if (failsByInjection("QueryFullProcessImageNameW"))
        return FALSE;
    if (flags != 0 || exeName == nullptr || size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::shared_ptr<SimulatedProcess> found =
        processOf(process, PROCESS_QUERY_LIMITED_INFORMATION);
    if (found == nullptr)
        return FALSE;
    const std::u16string& image = found->imagePath();
    // The size counts characters and must leave room for the null: a path of 10 characters needs a
    // size of 11, and 10 is written back. When the room is short, the size is left as it was.
    if (*size <= image.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::ranges::copy(image, exeName);
    exeName[image.size()] = 0;
    *size = DWORD(image.size());
    return TRUE;
}

namespace sim {

DWORD addProcess(const NewProcess& process)
{
    return compat::addSimulatedProcess(process.imagePath, process.session, process.user)->id();
}

std::vector<ProcessState> processes()
{
    // The table lock is already released here, and exitCode takes each process's own lock. Nothing
    // is refreshed, so a host process shows the state last recorded.
    std::vector<ProcessState> states;
    for (const auto& process : compat::allProcesses())
        states.push_back({process->id(), process->imagePath(), process->session(),
                          process->user(), process->exitCode()});
    return states;
}

void setCurrentSession(DWORD session)
{
    compat::ProcessBook& t = compat::processBook();
    std::lock_guard guard(t.lock);
    t.session = session;
}

DWORD currentSession()
{
    return compat::currentSessionId();
}

void resetProcesses()
{
    {
        compat::ProcessBook& t = compat::processBook();
        std::lock_guard guard(t.lock);
        // Objects that open handles refer to live on after this. The id counter is not set back,
        // so a process added later does not get the id of an earlier one.
        t.processes.clear();
        t.session = compat::kDefaultSession;
    }
    compat::forgetProcessStarts();
    compat::disarmShortReads();
}

} // namespace sim
