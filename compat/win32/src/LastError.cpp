/*
 * Keeps one last-error code per thread, starting at 0, so one thread's failure does not overwrite
 * the code another thread reads.
 */
#include <errhandlingapi.h>

namespace {

thread_local DWORD lastError = 0;

} // namespace

DWORD WINAPI GetLastError()
{
    return lastError;
}

void WINAPI SetLastError(DWORD errorCode)
{
    lastError = errorCode;
}
