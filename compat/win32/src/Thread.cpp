// Thread identity over POSIX: the real thing for the calling thread.

#include <processthreadsapi.h>

#include <unistd.h>

HANDLE WINAPI GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(-2);
}

DWORD WINAPI GetCurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}
