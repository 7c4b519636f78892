// Process calls over POSIX: the real thing for this process, not a simulation.

#include "Failures.h"
#include "HandleTable.h"

#include <io.h>
#include <windows.h>

#include <sys/resource.h>
#include <unistd.h>

namespace compat {
namespace {

// The closest nice value to Windows' "above normal" class: a moderate raise.
constexpr int kAboveNormalNice = -5;

// This process, which never ends while it waits on itself.
class ProcessObject final : public KernelObject, public Waitable
{
public:
    std::string_view kind() const override { return "process"; }
    Waitable* waitable() override { return this; }

    std::atomic<uint32_t>& word() override { return running; }
    bool shared() const override { return false; }
    bool take(uint32_t) override { return false; }

private:
    std::atomic<uint32_t> running{0};
};

} // namespace

std::shared_ptr<KernelObject> currentProcessObject()
{
    static const auto process = std::make_shared<ProcessObject>();
    return process;
}

} // namespace compat

HANDLE WINAPI GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(-1);
}

BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    using namespace compat;
    if (failsByInjection("SetPriorityClass"))
        return FALSE;
    if (objectAs<ProcessObject>(process, 0) == nullptr)
        return FALSE;
    int nice = 0;
    switch (priorityClass) {
    case NORMAL_PRIORITY_CLASS:
        nice = 0;
        break;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        nice = kAboveNormalNice;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (setpriority(PRIO_PROCESS, 0, nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

int _isatty(int fd)
{
    return isatty(fd);
}

int _fileno(FILE* stream)
{
    return fileno(stream);
}
