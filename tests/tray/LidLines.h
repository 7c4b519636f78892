#pragma once

// What the lid-close hold wrote to the tray log: its lines of the category "lid", each as its
// level letter, a space and its text. The log writes to the debugger, where a test reads it.

#include "LogRun.h"

#include <sim/Debugger.h>

#include <string>
#include <vector>

namespace Vonari {

// Opens the log once for the process, writing to the debugger only.
inline void logToDebugger()
{
    sim::setDebuggerPresent(true);
    initLog({"--no-log-file"});
}

// Every line since the machine's last reset.
inline std::vector<std::string> lidLines()
{
    // "[   time] L category  * text": the category padded to nine, then the thread mark.
    constexpr qsizetype kCategoryWidth = 9;
    std::vector<std::string> lines;
    for (const QString& line : linesOfText(QString::fromStdU16String(sim::debugOutput()))) {
        const QString rest = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        if (rest.mid(2, kCategoryWidth).trimmed() == QStringLiteral("lid"))
            lines.push_back((rest.left(2) + rest.mid(2 + kCategoryWidth + 2)).toStdString());
    }
    return lines;
}

} // namespace Vonari
