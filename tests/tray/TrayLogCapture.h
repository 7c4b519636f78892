#pragma once

#include "LogRun.h"
#include "support/LogLines.h"

#include <QStringList>

#include <optional>

#include <sim/Debugger.h>

namespace Vonari {

// The tray log, verbose and writing to the debugger, and its lines of the category "tray"
// written since the capture was made, as LogLines gives them.
class TrayLogCapture
{
public:
    TrayLogCapture()
    {
        sim::setDebuggerPresent(true);
        initLog({"--no-log-file", "--verbose"});
        m_lines.emplace();
    }

    QStringList lines() const
    {
        QStringList tray;
        for (const QString& line : m_lines->texts()) {
            if (line.section(u' ', 1, 1, QString::SectionSkipEmpty) == QStringLiteral("tray"))
                tray << line;
        }
        return tray;
    }

    static QString info(const QString& text) { return LogLines::line(TrayLog::Info, "tray", text); }
    static QString warning(const QString& text)
    {
        return LogLines::line(TrayLog::Warning, "tray", text);
    }
    static QString error(const QString& text) { return LogLines::line(TrayLog::Error, "tray", text); }
    static QString trace(const QString& text) { return LogLines::line(TrayLog::Trace, "tray", text); }

private:
    std::optional<LogLines> m_lines;
};

} // namespace Vonari
