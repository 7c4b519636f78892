#pragma once

// The machine's one process table: the simulated processes and the host's processes that were
// looked up by id (HostProcess), each a kernel object that handles refer to and that waits see
// signalled once it has ended. This process is not in it; the calls that take a process handle
// answer for this one themselves. Lookups go by id through findProcess, the one place that
// decides which process an id names.

#include "HandleTable.h"
#include "ProcessMemory.h"

#include <minwindef.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace compat {

class SimulatedProcess : public KernelObject, public Waitable
{
public:
    SimulatedProcess(DWORD id, std::u16string imagePath, DWORD session, std::vector<uint8_t> user);

    std::string_view kind() const override { return "process"; }
    Waitable* waitable() override { return this; }
    std::atomic<uint32_t>& word() override { return ended; }
    bool shared() const override { return false; }
    bool take(uint32_t) override { return ended.load() != 0; }

    DWORD id() const { return processId; }
    const std::u16string& imagePath() const { return image; }
    DWORD session() const { return logonSession; }
    const std::vector<uint8_t>& user() const { return userSid; }
    bool running() const { return ended.load() == 0; }
    std::optional<UINT> exitCode() const;
    // Ends the process; false when it had ended already or may not be ended.
    virtual bool terminate(UINT code);
    // Whether this process's user may open it with these rights.
    virtual bool grants(DWORD) const { return true; }
    // Brings the state up to date with what backs the process, before it is looked at.
    virtual void refresh() {}
    ProcessMemory& memory() { return space; }

protected:
    // Records the end with its code and wakes the waiters; false when it had ended already.
    bool end(UINT code);

private:
    const DWORD processId;
    const std::u16string image;
    const DWORD logonSession;
    const std::vector<uint8_t> userSid;
    std::atomic<uint32_t> ended{0};
    mutable std::mutex lock;
    std::optional<UINT> code;
    ProcessMemory space;
};

// A new running process; an empty user is the process token's.
std::shared_ptr<SimulatedProcess> addSimulatedProcess(std::u16string imagePath, DWORD session,
                                                      std::vector<uint8_t> user);
// Puts a process the machine started on the host into the table under its id.
void addHostProcess(std::shared_ptr<SimulatedProcess> process);

// Ids of simulated processes begin above every id the host gives its own processes.
constexpr DWORD kFirstSimulatedProcessId = DWORD(1) << 22;

// The process of that id, running or ended: a simulated one, or a running process of the host,
// which joins the table at its first lookup; null for any other id.
std::shared_ptr<SimulatedProcess> findProcess(DWORD id);
// Every process of the table, in the order of their ids.
std::vector<std::shared_ptr<SimulatedProcess>> allProcesses();

// The simulated process behind a handle that allows `access`; null, with the last error, for
// another handle (this process's pseudo handle included).
std::shared_ptr<SimulatedProcess> processOf(HANDLE handle, DWORD access);

DWORD currentSessionId();

// Implemented with CreateProcessW: forgets the starts recorded.
void forgetProcessStarts();

} // namespace compat
