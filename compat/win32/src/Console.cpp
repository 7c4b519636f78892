// The simulated console: whether the process has one, and where its output goes.

#include "HostPath.h"
#include "Utf.h"

#include <consoleapi.h>
#include <consoleapi3.h>
#include <errhandlingapi.h>
#include <sim/Console.h>
#include <wchar.h>
#include <winerror.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Absent until a test gives the process a console; consoleLock guards it.
struct Console
{
    sim::ConsoleHolder holder;
    std::string outputFile;
    // True from the start if the process itself holds the console; otherwise AttachConsole sets
    // it.
    bool attached;
};

std::mutex consoleLock;
std::optional<Console> console;

// GetConsoleWindow's answer while the process is attached; no window call takes it.
char consoleWindow;

} // namespace

namespace sim {

void giveConsole(ConsoleHolder holder, std::string outputFile)
{
    const std::lock_guard lock(consoleLock);
    console = Console{holder, std::move(outputFile), holder == ConsoleHolder::Process};
}

void resetConsole()
{
    const std::lock_guard lock(consoleLock);
    console.reset();
}

} // namespace sim

HWND WINAPI GetConsoleWindow()
{
    const std::lock_guard lock(consoleLock);
    return console && console->attached ? reinterpret_cast<HWND>(&consoleWindow) : nullptr;
}

BOOL WINAPI AttachConsole(DWORD processId)
{
    const std::lock_guard lock(consoleLock);
    // Attaching to the parent's console is the one form supported; a specific process id is
    // refused whatever the console's state.
    if (processId != ATTACH_PARENT_PROCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (console && console->attached) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // There is no console to attach to. This differs from the case above, where the process
    // already has one.
    if (!console) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    console->attached = true;
    return TRUE;
}

FILE* _wfreopen(const char16_t* fileName, const char16_t* mode, FILE* stream)
{
    if (fileName == nullptr || mode == nullptr || stream == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string path;
    // The console's output name stands for the file the test chose, and opens only while the
    // process is attached. The path is copied under the lock, which is released before the file is
    // opened.
    if (compat::sameFoldedCase(fileName, u"CONOUT$")) {
        const std::lock_guard lock(consoleLock);
        if (!console || !console->attached) {
            errno = ENOENT;
            return nullptr;
        }
        path = console->outputFile;
    } else {
        path = compat::hostPath(fileName);
    }
    // As with the C function, the old stream is closed even if the new file cannot be opened.
    return std::freopen(path.c_str(), compat::toUtf8(mode).c_str(), stream);
}
