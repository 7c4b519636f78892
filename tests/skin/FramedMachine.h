#pragma once

#include "support/TestDesktop.h"

#include <QString>
#include <QStringList>
#include <QWindow>

#include <windows.h>

#include <string>

namespace Vonari {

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
