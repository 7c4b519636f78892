#pragma once

#include "common/TrayLog.h"

#include <QString>
#include <QStringList>

#include <sim/Debugger.h>

namespace Vonari {

// The tray log's lines written since it was made, without their time and level columns.
class LogLines
{
public:
    LogLines() : m_start(sim::debugOutput().size()) {}

    QStringList texts() const
    {
        const QString added = QString::fromStdU16String(sim::debugOutput().substr(m_start));
        QStringList lines;
        for (const QString& line : added.split(u'\n', Qt::SkipEmptyParts))
            lines << withoutTime(line);
        return lines;
    }

    // A line as texts() gives it.
    static QString line(int32_t level, const char* category, const QString& text)
    {
        return withoutTime(TrayLog::formatLine(0, level, category, false, text));
    }

private:
    static QString withoutTime(const QString& line) { return line.section(u']', 1).trimmed(); }

    size_t m_start;
};

} // namespace Vonari
