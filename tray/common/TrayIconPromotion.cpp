/*
 * Moves the program's icon to the front of the taskbar by editing the IconStreams value that
 * Explorer reads. The checks and the edit are done in memory first; only then are the session's
 * Explorer processes ended, the value stored and Explorer started again. The order matters: the
 * user's token comes from an Explorer that still runs, and the store falls between stop and
 * restart. An early return before the stop leaves Explorer untouched.
 */
#include "common/TrayIconPromotion.h"

#include "common/IconStreams.h"
#include "common/NotificationAreaUpkeep.h"
#include "common/ProcessFacts.h"
#include "common/TrayLog.h"
#include "windows/WindowsBuild.h"

#include <windows.h>

#include <tlhelp32.h>

#include <QDir>

namespace Vonari {
namespace {

constexpr uint32_t kWindows10 = 10240;
constexpr DWORD kExplorerStopMs = 10000;
constexpr UINT kStoppedCode = 1;

QString wideText(const WCHAR* text, qsizetype units = -1)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

// A primary token of the user who runs the Explorer process; null when any step fails.
HANDLE userTokenOf(DWORD explorer)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, explorer);
    if (process == nullptr)
        return nullptr;
    HANDLE token = nullptr;
    HANDLE primary = nullptr;
    if (OpenProcessToken(process, TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY, &token)) {
        // The duplicate is asked for as a primary token, the kind a new process can be started
        // with; the caller must close it.
        if (!DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                              TokenPrimary, &primary))
            primary = nullptr;
        CloseHandle(token);
    }
    CloseHandle(process);
    return primary;
}

} // namespace

QList<uint32_t> explorerProcessIds()
{
    QList<uint32_t> ids;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return ids;
    WCHAR folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means `folder` holds no path.
    if (length == 0 || length >= MAX_PATH)
        return ids;
    const QString windows = wideText(folder, qsizetype(length));
    const QString expected =
        QDir::toNativeSeparators(windows + QStringLiteral("\\explorer.exe")).toLower();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        DWORD processSession = 0;
        const QString exeName = wideText(entry.szExeFile);
        // The name test is cheap and runs first. The session test leaves out the Explorers of
        // other sessions, and the full path leaves out a program of the same name in another
        // folder.
        if (exeName.compare(QLatin1StringView("explorer.exe"), Qt::CaseInsensitive) == 0
            && ProcessIdToSessionId(entry.th32ProcessID, &processSession)
            && processSession == session && processImagePath(entry.th32ProcessID).toLower() == expected)
            ids.append(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

bool promoteTrayIcon(const QString& nativePath)
{
    if (windowsBuild() < kWindows10) {
        TrayLog::info("tray") << "this Windows keeps its own notification area order";
        return false;
    }
    const QString path = QDir::toNativeSeparators(nativePath);
    const QByteArray bytes = readIconStreams();
    if (bytes.isEmpty()) {
        TrayLog::warning("tray") << "there is no IconStreams value to edit";
        return false;
    }
    // Returning here spares the user a restart of Explorer that would change nothing.
    if (iconStreamsPromoted(bytes, path)) {
        TrayLog::info("tray") << "the icon is already set to sit at the front of the taskbar";
        return true;
    }
    const QByteArray edited = promoteIconStreamsRecord(bytes, path);
    if (edited.isEmpty())
        return false;
    const QList<uint32_t> explorers = explorerProcessIds();
    if (explorers.isEmpty()) {
        TrayLog::warning("tray") << "no Explorer to restart, so the new setting would not be read";
        return false;
    }
    // Taken before the loop below, which ends the process the token is read from.
    const HANDLE token = userTokenOf(explorers.first());
    int stopped = 0;
    for (const uint32_t explorer : explorers) {
        // Only Ended counts, not a process that was already gone or could not be terminated; one
        // stopped is enough to go on.
        if (endProcess(explorer, kStoppedCode, kExplorerStopMs) == EndOutcome::Ended)
            ++stopped;
    }
    if (stopped == 0) {
        if (token != nullptr)
            CloseHandle(token);
        TrayLog::warning("tray") << "could not stop Explorer; nothing was changed";
        return false;
    }
    // Explorer reads the value as it starts, so it is stored while none runs.
    const bool stored = writeIconStreams(edited);
    // Explorer is started again even when the store failed, so that the user is not left without a
    // taskbar.
    const bool started = restartExplorer(token);
    if (token != nullptr)
        CloseHandle(token);
    if (!started) {
        TrayLog::error("tray") << "Explorer did not come back up; the user must sign out and in";
        return false;
    }
    if (!stored) {
        TrayLog::warning("tray") << "could not store the new IconStreams value";
        return false;
    }
    TrayLog::info("tray") << "the icon will be on the taskbar from now on";
    return true;
}

} // namespace Vonari
