// The simulated debugger: a buffer of what the program wrote for it, and whether it is there.

#include <debugapi.h>
#include <sim/Debugger.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {

std::mutex outputLock;
std::u16string output;
std::atomic<bool> present = false;

} // namespace

namespace sim {

std::u16string debugOutput()
{
    const std::lock_guard lock(outputLock);
    return output;
}

void setDebuggerPresent(bool isPresent)
{
    present = isPresent;
}

void resetDebugger()
{
    const std::lock_guard lock(outputLock);
    output.clear();
    present = false;
}

} // namespace sim

void WINAPI OutputDebugStringW(LPCWSTR outputString)
{
    if (outputString == nullptr)
        return;
    const std::lock_guard lock(outputLock);
    output += outputString;
}

BOOL WINAPI IsDebuggerPresent()
{
    return present ? TRUE : FALSE;
}
