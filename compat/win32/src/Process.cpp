// Process calls over POSIX: the real thing for this process, not a simulation.

#include <io.h>
#include <windows.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The closest nice value to Windows' "above normal" class: a moderate raise.
constexpr int kAboveNormalNice = -5;

HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(-1);

} // namespace

HANDLE WINAPI GetCurrentProcess()
{
    return kCurrentProcess;
}

BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    if (process != kCurrentProcess)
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
        return FALSE;
    }
    return setpriority(PRIO_PROCESS, 0, nice) == 0 ? TRUE : FALSE;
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
