// Starting programs through the shell: a plain start on the host, behind an elevation prompt
// that tests may have refused.

#include "Failures.h"
#include "HostPath.h"
#include "HostProcess.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <shellapi.h>
#include <sim/Elevation.h>
#include <winerror.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace compat {
namespace {

// Any other mask bit makes the call fail with ERROR_INVALID_PARAMETER, so a caller finds out that
// a flag has no effect here.
constexpr ULONG kModelledMasks = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
// What hInstApp reads after a start: anything above 32 is success.
constexpr uintptr_t kStarted = 33;

// Good for one elevation: the next valid runas start takes it and clears it in one step.
std::atomic<bool> refuseNext{false};

// The arguments of a command line, as the shell parts them.
std::vector<std::string> splitParameters(std::u16string_view text)
{
    std::vector<std::string> arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if ((c == u' ' || c == u'\t') && !quoted) {
            if (inArgument)
                arguments.push_back(toUtf8(current));
            // Further blanks in a row find inArgument false and add nothing, so they part
            // arguments without making empty ones.
            current.clear();
            inArgument = false;
            continue;
        }
        // Set before quotes are looked at, so that "" alone still yields an empty argument.
        inArgument = true;
        if (c == u'\\') {
            size_t run = 0;
            while (i + run < text.size() && text[i + run] == u'\\')
                ++run;
            // Backslashes are special only before a quote. Three and a quote give one backslash
            // and a literal quote; four and a quote give two backslashes, and the quote then opens
            // or closes a quoted part. Elsewhere the whole run is kept, as in a path.
            const bool beforeQuote = i + run < text.size() && text[i + run] == u'"';
            current.append(beforeQuote ? run / 2 : run, u'\\');
            // Stops on the last backslash, since the loop's own step moves past it. A literal
            // quote is skipped as well, or the next round would take it for a delimiter.
            i += run - 1;
            if (beforeQuote && run % 2 == 1) {
                current.push_back(u'"');
                ++i;
            }
            continue;
        }
        if (c == u'"') {
            // Two quotes inside a quoted part are one quote of text.
            if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                current.push_back(u'"');
                ++i;
                continue;
            }
            quoted = !quoted;
            continue;
        }
        current.push_back(c);
    }
    // The last argument has no blank after it to end it. A quoted part left open simply runs to
    // the end of the text.
    if (inArgument)
        arguments.push_back(toUtf8(current));
    return arguments;
}

} // namespace
} // namespace compat

namespace sim {

void refuseNextElevation()
{
    compat::refuseNext.store(true);
}

void resetElevation()
{
    compat::refuseNext.store(false);
}

} // namespace sim

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info)
{
    using namespace compat;
    if (failsByInjection("ShellExecuteExW"))
        return FALSE;
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared before the remaining checks, so a start that fails from here on leaves no stale
    // handle with the caller.
    info->hProcess = nullptr;
    const std::u16string_view verb = info->lpVerb != nullptr ? info->lpVerb : u"";
    const bool runas = verb == u"runas";
    if ((!runas && !verb.empty() && verb != u"open") || (info->fMask & ~kModelledMasks) != 0
        || info->lpFile == nullptr || info->lpDirectory != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Comes after the argument checks and asks for runas first, so neither a malformed request nor
    // a plain open uses up the refusal. The exchange lets just one of several threads take it.
    if (runas && refuseNext.exchange(false)) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    const std::string program = hostPath(info->lpFile);
    // A file that exists but may not be executed is reported as not found too.
    if (access(program.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::shared_ptr<HostProcess> process = HostProcess::spawn(
        program, splitParameters(info->lpParameters != nullptr ? info->lpParameters : u""));
    if (process == nullptr)
        return FALSE;
    // Registered whether or not the caller wants a handle, and before the move below empties the
    // pointer.
    addHostProcess(process);
    info->hInstApp = reinterpret_cast<HINSTANCE>(kStarted);
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0)
        info->hProcess = addHandle(std::move(process), kAllAccess);
    return TRUE;
}
