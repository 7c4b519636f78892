#include "program/CrashHandler.h"

#include "base/Log.h"
#include "base/SystemModule.h"
#include "base/WideString.h"

#include <windows.h>

#include <dbghelp.h>
#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <libloaderapi.h>
#include <processthreadsapi.h>
#include <shellscalingapi.h>
#include <stringapiset.h>
#include <winuser.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar> // _wfopen
#include <span>
#include <string_view>

namespace Vonari {

namespace {

// The temporary folder's buffer; a longer folder counts as none.
constexpr DWORD kFolderCapacity = 260;
// The folder with room for "VonariServer-crash-<pid>.txt".
constexpr size_t kPathCapacity = kFolderCapacity + 48;
constexpr int kMaxFrames = 48;
constexpr DWORD kSymbolOptions = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES;
constexpr ULONG kMaxSymbolName = 511;

// The frame index of the exception's own address, ahead of the walked frames.
constexpr int kExceptionFrame = -1;
// Room for the longest report line: the dump's path as UTF-8, or a symbol's name.
constexpr size_t kReportLineCapacity = kPathCapacity * 3 + 64;

void reportLine(FILE* text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One line of the report, on standard error and in the text file when there is one. Formatted
// on the stack: the heap may be what failed. Standard error is left out while it is busy: the
// crash may have come while a line was going there, or its reader may have stopped reading.
void reportLine(FILE* text, const char* format, ...)
{
    char line[kReportLineCapacity];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    const size_t shown = std::min(size_t(length), sizeof line - 1);
    logLineWithoutWaiting(LogStream::error, std::string_view(line, shown));
    if (text != nullptr) {
        std::fwrite(line, 1, shown, text);
        std::fputc('\n', text);
    }
}

// Windows text from ASCII text, written at `length` with its null; false when it does not fit.
bool appendAscii(std::span<WCHAR> text, size_t length, const char* ascii)
{
    for (; *ascii != '\0'; ++ascii, ++length) {
        if (length + 1 >= text.size())
            return false;
        text[length] = WCHAR(*ascii);
    }
    text[length] = 0;
    return true;
}

// The path of this process's crash file with that extension in the temporary folder; false
// when the system names no usable folder.
bool crashFilePath(std::span<WCHAR> path, const char* extension)
{
    const DWORD length = GetTempPathW(kFolderCapacity, path.data());
    if (length < 1 || length >= kFolderCapacity)
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "VonariServer-crash-%lu%s",
                  static_cast<unsigned long>(GetCurrentProcessId()), extension);
    return appendAscii(path, length, name);
}

// The dump, when the debug-help library can write one; says so on both outputs.
void writeMiniDump(HMODULE debugHelp, EXCEPTION_POINTERS* exception, FILE* text)
{
    const auto writeDump =
        moduleFunction<decltype(&MiniDumpWriteDump)>(debugHelp, "MiniDumpWriteDump");
    WCHAR path[kPathCapacity];
    if (writeDump == nullptr || !crashFilePath(path, ".dmp"))
        return;
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION information = {GetCurrentThreadId(), exception, FALSE};
    writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
              exception != nullptr ? &information : nullptr, nullptr, nullptr);
    CloseHandle(file);
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    char shown[kPathCapacity * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, shown, int(sizeof shown), nullptr, nullptr) == 0)
        return;
    reportLine(text, "[crash] minidump written: %s", shown);
}

// The stack of the exception's thread, walked once for both outputs, with the symbol lookup
// set up once: the debug-help module takes one set-up per process.
struct WalkedStack
{
    bool walked = false;
    int frames = 0;
    DWORD64 programCounters[kMaxFrames];
    decltype(&SymFromAddr) symbolAt = nullptr; // null without symbols
};

// Nothing is walked without the debug-help module or without the exception's record and
// context.
void walkStack(WalkedStack& stack, EXCEPTION_POINTERS* exception, HMODULE debugHelp)
{
    if (debugHelp == nullptr || exception == nullptr || exception->ExceptionRecord == nullptr ||
        exception->ContextRecord == nullptr)
        return;
    const auto initialize = moduleFunction<decltype(&SymInitialize)>(debugHelp, "SymInitialize");
    const auto setOptions = moduleFunction<decltype(&SymSetOptions)>(debugHelp, "SymSetOptions");
    const auto fromAddress = moduleFunction<decltype(&SymFromAddr)>(debugHelp, "SymFromAddr");
    const auto walk = moduleFunction<decltype(&StackWalk64)>(debugHelp, "StackWalk64");
    const auto functionTable = moduleFunction<decltype(&SymFunctionTableAccess64)>(
        debugHelp, "SymFunctionTableAccess64");
    const auto moduleBase =
        moduleFunction<decltype(&SymGetModuleBase64)>(debugHelp, "SymGetModuleBase64");
    if (walk == nullptr || functionTable == nullptr || moduleBase == nullptr)
        return;
    if (setOptions != nullptr)
        setOptions(kSymbolOptions);
    const HANDLE process = GetCurrentProcess();
    if (initialize != nullptr && initialize(process, nullptr, TRUE))
        stack.symbolAt = fromAddress;

    // The walk changes the context it is given.
    CONTEXT context = *exception->ContextRecord;
    STACKFRAME64 frame = {};
    frame.AddrPC = {context.Rip, 0, AddrModeFlat};
    frame.AddrFrame = {context.Rbp, 0, AddrModeFlat};
    frame.AddrStack = {context.Rsp, 0, AddrModeFlat};
    stack.walked = true;
    while (stack.frames < kMaxFrames &&
           walk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr,
                functionTable, moduleBase, nullptr) &&
           frame.AddrPC.Offset != 0)
        stack.programCounters[stack.frames++] = frame.AddrPC.Offset;
}

void writeStackTrace(FILE* text, const WalkedStack& stack)
{
    if (!stack.walked)
        return;
    // SYMBOL_INFO ends in the first character of its name; the rest of the name follows it.
    union {
        SYMBOL_INFO info;
        char bytes[sizeof(SYMBOL_INFO) + kMaxSymbolName];
    } symbol;

    reportLine(text, "[crash] stack:");
    for (int index = 0; index < stack.frames; ++index) {
        const DWORD64 address = stack.programCounters[index];
        writeFrameLine(text, reinterpret_cast<const void*>(address), index);
        if (stack.symbolAt == nullptr)
            continue;
        symbol.info = {};
        symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol.info.MaxNameLen = kMaxSymbolName;
        DWORD64 displacement = 0;
        if (stack.symbolAt(GetCurrentProcess(), address, &displacement, &symbol.info))
            reportLine(text, "[crash]        %s+0x%llx", symbol.info.Name,
                       static_cast<unsigned long long>(displacement));
    }
}

void writeException(FILE* text, EXCEPTION_POINTERS* exception, const WalkedStack& stack)
{
    const EXCEPTION_RECORD* record = exception != nullptr ? exception->ExceptionRecord : nullptr;
    if (record == nullptr) {
        reportLine(text, "[crash] no exception record");
        return;
    }
    reportLine(text, "[crash] unhandled exception 0x%08lx at %p",
               static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress);
    const bool memoryFault = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                             record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    if (memoryFault && record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        reportLine(text, "[crash] %s address 0x%llx",
                   kind == 0 ? "reading" : kind == 1 ? "writing" : "executing",
                   static_cast<unsigned long long>(record->ExceptionInformation[1]));
    }
    writeFrameLine(text, record->ExceptionAddress, kExceptionFrame);
    writeStackTrace(text, stack);
}

} // namespace

void writeFrameLine(FILE* text, const void* address, int index)
{
    HMODULE module = nullptr;
    char path[kPathCapacity];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameA(module, path, DWORD(sizeof path)) > 0) {
        // Either separator: the path may come from the system or from the stand-in's host.
        const char* name = path;
        for (const char* at = path; *at != '\0'; ++at) {
            if (*at == '\\' || *at == '/')
                name = at + 1;
        }
        const auto offset = static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                            reinterpret_cast<const char*>(module));
        reportLine(text, "[crash]  %2d %s+0x%llx", index, name, offset);
        return;
    }
    reportLine(text, "[crash]  %2d 0x%llx", index,
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
}

long crashFilter(_EXCEPTION_POINTERS* exception)
{
    WCHAR path[kPathCapacity];
    FILE* text = crashFilePath(path, ".txt") ? _wfopen(path, W("w")) : nullptr;

    const HMODULE debugHelp = systemModule(W("dbghelp.dll"));
    writeMiniDump(debugHelp, exception, text);

    WalkedStack stack;
    walkStack(stack, exception, debugHelp);
    writeException(text, exception, stack);
    if (text != nullptr)
        std::fclose(text);
    return EXCEPTION_EXECUTE_HANDLER;
}

void installCrashFilter()
{
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* exception) -> LONG {
        return LONG(crashFilter(exception));
    });
}

void enableDpiAwareness()
{
    // Looked up once for the whole process.
    static const auto setContext = moduleFunction<decltype(&SetProcessDpiAwarenessContext)>(
        systemModule(W("user32.dll")), "SetProcessDpiAwarenessContext");
    static const auto setAwareness = moduleFunction<decltype(&SetProcessDpiAwareness)>(
        systemModule(W("shcore.dll")), "SetProcessDpiAwareness");
    static const auto setAware = moduleFunction<decltype(&SetProcessDPIAware)>(
        systemModule(W("user32.dll")), "SetProcessDPIAware");

    if (setContext != nullptr && setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return;
    if (setAwareness != nullptr && setAwareness(PROCESS_PER_MONITOR_DPI_AWARE) >= 0)
        return;
    if (setAware != nullptr)
        setAware();
}

} // namespace Vonari
