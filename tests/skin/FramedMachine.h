#pragma once

#include <QString>
#include <QStringList>
#include <QWindow>

#include <sim/Modules.h>
#include <sim/WindowsVersion.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace Vonari {

// The Windows build the machine reports; 0 for one that cannot be read.
inline void setBuild(uint32_t build)
{
    if (build == 0)
        sim::removeExport(u"ntdll.dll", "RtlGetVersion");
    else
        sim::setWindowsBuild(build);
}

inline HWND handleOf(QWindow& window)
{
    return reinterpret_cast<HWND>(window.winId());
}

// A window handle as the log prints it.
inline QString handleText(HWND handle)
{
    return QString::number(quint64(reinterpret_cast<quintptr>(handle)));
}

// Log lines as one text, so that a failure shows them readably.
inline std::string joined(const QStringList& lines)
{
    return lines.join(u'\n').toStdString();
}

} // namespace Vonari
