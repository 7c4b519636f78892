/*
 * Remembers the last reported step and status, comparing steps by their text, so equal literals at
 * different addresses still match.
 */
#include "FailureLog.h"

#include "EventLog.h"

#include <cstring>

namespace Vonari {

void FailureLog::failed(const char* what, NTSTATUS status)
{
    if (lastWhat != nullptr && std::strcmp(lastWhat, what) == 0 && lastStatus == status)
        return;
    lastWhat = what;
    lastStatus = status;
    logError(what, status);
}

void FailureLog::succeeded()
{
    lastWhat = nullptr;
    lastStatus = 0;
}

} // namespace Vonari
