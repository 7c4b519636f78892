// The host's processes in the machine's process table, watched through process descriptors.

#include "HostProcess.h"

#include "Accounts.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <winerror.h>
#include <winprocesses.h>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
// The C library's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fstream>

// Hands this process's environment to spawned children; POSIX leaves the declaration to the
// program.
extern char** environ;

namespace compat {
namespace {

// Exit codes of a host process ended by a signal, as shells report them.
constexpr UINT kSignalCodeBase = 128;

std::string procPath(DWORD id, const char* entry)
{
    return "/proc/" + std::to_string(id) + "/" + entry;
}

// Neither gone nor a zombie that only waits to be reaped.
bool alive(DWORD id)
{
    std::ifstream stat(procPath(id, "stat"));
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The name in parentheses may hold anything; the state follows it.
    const size_t close = text.rfind(')');
    // In "42 (a) b) S 1" the last parenthesis is at index 8 and the state at index 10, past one
    // space.
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

std::u16string imageOf(DWORD id)
{
    std::array<char, 4096> path{};
    // readlink neither terminates the text nor reports a cut, so a completely filled buffer is
    // treated as a path that did not fit. An unreadable link gives an empty path.
    const ssize_t length = readlink(procPath(id, "exe").c_str(), path.data(), path.size());
    if (length <= 0 || size_t(length) >= path.size())
        return {};
    return fromUtf8(std::string_view(path.data(), size_t(length)));
}

// Takes over the descriptor: it is closed here when the process's directory is gone already, and
// otherwise by the destructor of the object made.
std::shared_ptr<HostProcess> adopt(DWORD id, int pidfd, bool ownChild)
{
    struct stat owner{};
    if (stat(procPath(id, "").c_str(), &owner) != 0) {
        close(pidfd);
        return nullptr;
    }
    return std::make_shared<HostProcess>(id, imageOf(id), sidOfHostUser(owner.st_uid), pidfd,
                                         ownChild);
}

} // namespace

std::shared_ptr<HostProcess> HostProcess::open(DWORD id)
{
    // The test for life comes first because a descriptor can be opened for a zombie too.
    if (id == 0 || id >= kFirstSimulatedProcessId || !alive(id))
        return nullptr;
    const int pidfd = pidfd_open(pid_t(id), 0);
    return pidfd >= 0 ? adopt(id, pidfd, false) : nullptr;
}

std::shared_ptr<HostProcess> HostProcess::spawn(const std::string& program,
                                                const std::vector<std::string>& arguments)
{
    // The pointers lead into the caller's strings, which outlive the call; the list must end with
    // a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the result, not in errno. The program is taken as a path, with no
    // search through PATH.
    const int failed = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        SetLastError(failed == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The child stays unreaped until its watcher reaps it, so its descriptor opens even now.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::shared_ptr<HostProcess> process = adopt(DWORD(pid), pidfd, true);
    if (process == nullptr)
        SetLastError(ERROR_ACCESS_DENIED);
    return process;
}

// The watcher starts while the object is being built. It is the last member declared, so the
// descriptors, the lock and the terminate code are ready before the thread can touch them.
HostProcess::HostProcess(DWORD id, std::u16string imagePath, std::vector<uint8_t> user,
                         int pidfd, bool ownChild)
    : SimulatedProcess(id, std::move(imagePath), currentSessionId(), std::move(user))
    , pidfd(pidfd)
    , stopFd(eventfd(0, EFD_CLOEXEC))
    , ownChild(ownChild)
    , watcher([this] { watch(); })
{
}

// The write makes stopFd readable, which wakes the watcher from its endless poll. The descriptors
// are closed only after the join, since the thread polls them until then.
HostProcess::~HostProcess()
{
    const uint64_t one = 1;
    if (write(stopFd, &one, sizeof(one)) != sizeof(one))
        std::terminate(); // the watcher would never end
    watcher.join();
    close(stopFd);
    close(pidfd);
}

// The code is stored before the signal goes out, because the watcher may settle the end as soon as
// the kill lands. When the signal fails the code is taken back, so a later natural end reports its
// own. True means only that the signal was sent.
bool HostProcess::terminate(UINT code)
{
    if (!running())
        return false;
    {
        std::lock_guard guard(lock);
        terminateCode = code;
    }
    if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0)
        return true;
    std::lock_guard guard(lock);
    terminateCode.reset();
    return false;
}

bool HostProcess::grants(DWORD access) const
{
    if ((access & PROCESS_TERMINATE) == 0)
        return true;
    // Signal 0 delivers nothing and only tests permission. A process that has ended fails with
    // another error than EPERM, so the right is still granted.
    return pidfd_send_signal(pidfd, 0, nullptr, 0) == 0 || errno != EPERM;
}

void HostProcess::watch()
{
    // A process descriptor becomes readable when its process ends. A stop request is looked at
    // first, and an interrupted poll is simply repeated.
    std::array<pollfd, 2> watched{{{pidfd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents != 0) {
            settle();
            return;
        }
    }
}

void HostProcess::refresh()
{
    pollfd ended{pidfd, POLLIN, 0};
    if (running() && poll(&ended, 1, 0) == 1)
        settle();
}

// The watcher and refresh() may both arrive here for the same end. The lock and the second look at
// running() let just the first one collect the status; the other returns.
void HostProcess::settle()
{
    std::lock_guard guard(lock);
    if (!running())
        return;
    siginfo_t info{};
    // Another's child is left for its parent to reap.
    const int flags = WEXITED | (ownChild ? 0 : WNOWAIT);
    // For a process that is no child of this one waitid fails, which leaves the code at 0 unless
    // terminate() set one.
    const bool known = waitid(P_PIDFD, id_t(pidfd), &info, flags) == 0 && info.si_pid != 0;
    UINT code = 0;
    // A code given to terminate() wins over the host's status. Otherwise an exit with 3 gives 3,
    // and an end by signal 11 gives 128 + 11 = 139.
    if (terminateCode)
        code = *terminateCode;
    else if (known)
        code = info.si_code == CLD_EXITED ? UINT(info.si_status)
                                          : kSignalCodeBase + UINT(info.si_status);
    end(code);
}

} // namespace compat
