#pragma once

#include <windows.h>

#include <QList>
#include <QString>

namespace Vonari {

// One notification toolbar of Explorer and a page of memory inside Explorer's process, where
// the toolbar copies the records it is asked for.
struct RemoteBuffer
{
    static constexpr SIZE_T kBytes = 4096;

    HWND toolbar = nullptr;
    HANDLE process = nullptr; // opened for memory operations
    LPVOID page = nullptr;    // in that process

    // Frees the page and closes the process handle, whichever there is.
    void release();
};

// The indexes, ascending, of the toolbar's buttons whose owner window is gone and whose text is
// exactly `tooltip`. A button that cannot be read in full is skipped.
QList<int> staleTrayButtons(const RemoteBuffer& buffer, const QString& tooltip);

} // namespace Vonari
