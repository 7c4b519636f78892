#pragma once

// A process of the host in the machine's process table: its id is the host's, its image the
// host's executable file, its user the SID of its host user (Accounts.h). A watcher thread,
// owned and joined by the object, ends it in the table once the host process has ended, so
// waits on its handles wake then; its exit code is what TerminateProcess gave, else the host's
// for a child of this process, else 0.

#include "ProcessTable.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace compat {

class HostProcess final : public SimulatedProcess
{
public:
    // The running host process of that id; null when there is none.
    static std::shared_ptr<HostProcess> open(DWORD id);
    // Starts the program with the arguments as a child of this process; null, with the last
    // error, when it cannot be started.
    static std::shared_ptr<HostProcess> spawn(const std::string& program,
                                              const std::vector<std::string>& arguments);

    HostProcess(DWORD id, std::u16string imagePath, std::vector<uint8_t> user, int pidfd,
                bool ownChild);
    ~HostProcess() override;
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Kills the host process; it ends in the table once the host has ended it.
    bool terminate(UINT code) override;
    // PROCESS_TERMINATE only when this process may signal it.
    bool grants(DWORD access) const override;
    // Ends it here at once when the host process has ended, not waiting for the watcher.
    void refresh() override;

private:
    void watch();
    // Ends it here with the host's code once the host process has ended.
    void settle();

    const int pidfd;
    const int stopFd;
    const bool ownChild; // reaped here, since nobody else waits for it
    std::mutex lock; // held while the end is settled, so that one reaping tells the code
    std::optional<UINT> terminateCode;
    std::thread watcher;
};

} // namespace compat
