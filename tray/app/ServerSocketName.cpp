/*
 * Turns a process id into a socket name and, in the sweep, reads the id back out of file names in
 * the temp folder. An entry must pass the name pattern, the socket test and the process test in
 * turn, so doubt at any of them keeps the file.
 */
#include "app/ServerSocketName.h"

#include "common/OwnedHandle.h"
#include "common/TrayLog.h"

#include <windows.h>

#include <QDir>
#include <QLocalServer>
#include <QRegularExpression>

#include <filesystem>
#include <limits>

namespace Vonari::ServerSocketName {
namespace {

constexpr char kPrefix[] = "Vonari";

// Gone only when the system says there is no such process: one that may not be opened
// (another user's) still runs.
bool processGone(DWORD processId)
{
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process can still be opened while a handle to it exists, so its exit code decides.
    DWORD code = STILL_ACTIVE;
    return GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE;
}

bool isSocket(const QString& path)
{
    // With an error code nothing is thrown, and a file that has vanished is simply no socket.
    std::error_code failure;
    return std::filesystem::symlink_status(path.toStdString(), failure).type()
           == std::filesystem::file_type::socket;
}

} // namespace

QString of(int64_t processId)
{
    return QString::fromLatin1(kPrefix) + QString::number(processId);
}

int removeStale()
{
    // Ten digits hold any 32-bit id but also 9999999999, which the range check below drops before
    // the cast could cut it short.
    static const QRegularExpression name(
        QStringLiteral("^%1([1-9][0-9]{0,9})$").arg(QString::fromLatin1(kPrefix)));
    const QDir temp(QDir::tempPath());
    int removed = 0;
    for (const QString& entry : temp.entryList({QString::fromLatin1(kPrefix) + u'*'},
                                               QDir::System | QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch() || !isSocket(temp.filePath(entry)))
            continue;
        bool isNumber = false;
        const qulonglong processId = match.captured(1).toULongLong(&isNumber);
        if (!isNumber || processId > std::numeric_limits<DWORD>::max() || !processGone(DWORD(processId)))
            continue;
        if (QLocalServer::removeServer(entry)) {
            TrayLog::info("tray") << "removed " << entry << ", left behind by a tray that is gone";
            ++removed;
        }
    }
    return removed;
}

} // namespace Vonari::ServerSocketName
