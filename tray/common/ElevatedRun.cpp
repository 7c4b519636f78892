/*
 * Starts an elevated program through the shell and turns its end into a signal. The start hands
 * the process handle to a new object, whose timer polls the exit code until the process is over.
 */
#include "common/ElevatedRun.h"

#include "base/WideString.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace Vonari {

ElevatedRun* ElevatedRun::start(const QString& program, const QString& parameters,
                                std::chrono::milliseconds interval, QObject* parent)
{
    // These copies must outlive the shell call, since the record below holds only pointers into
    // them.
    const std::u16string file = program.toStdU16String();
    const std::u16string arguments = parameters.toStdU16String();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The first flag asks for the process handle that the polling needs.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = W("runas");
    info.lpFile = reinterpret_cast<LPCWSTR>(file.c_str());
    info.lpParameters = reinterpret_cast<LPCWSTR>(arguments.c_str());
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr)
        return nullptr;
    return new ElevatedRun(OwnedHandle(info.hProcess), interval, parent);
}

ElevatedRun::ElevatedRun(OwnedHandle process, std::chrono::milliseconds interval,
                         QObject* parent)
    : QObject(parent), m_process(std::move(process))
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &ElevatedRun::poll);
    m_timer.start();
}

void ElevatedRun::poll()
{
    DWORD code = STILL_ACTIVE;
    const bool read = GetExitCodeProcess(m_process.get(), &code) != FALSE;
    // A failed read also ends the watch; otherwise the timer would run on without a result.
    if (read && code == STILL_ACTIVE)
        return;
    m_process.reset();
    m_timer.stop();
    // Deferred to the event loop, so the object still exists while the signal below is delivered.
    deleteLater();
    emit exited(read ? code : STILL_ACTIVE);
}

} // namespace Vonari
