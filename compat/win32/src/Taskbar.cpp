// The shell's taskbar, as the application-bar message reports it.

#include "Failures.h"

#include <shellapi.h>
#include <sim/Taskbar.h>

#include <atomic>

namespace {

std::atomic<UINT> taskbarEdge{ABE_BOTTOM};

} // namespace

UINT_PTR WINAPI SHAppBarMessage(DWORD message, PAPPBARDATA data)
{
    if (compat::failsByInjection("SHAppBarMessage"))
        return FALSE;
    if (message != ABM_GETTASKBARPOS || data == nullptr || data->cbSize != sizeof(APPBARDATA))
        return FALSE;
    data->uEdge = taskbarEdge.load();
    data->rc = RECT{};
    return TRUE;
}

namespace sim {

void setTaskbarEdge(UINT edge)
{
    taskbarEdge.store(edge);
}

void resetTaskbar()
{
    taskbarEdge.store(ABE_BOTTOM);
}

} // namespace sim
