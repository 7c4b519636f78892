/*
 * Lets tests start the tray log as main would, from a list of arguments, and splits what was
 * logged into lines. initLog builds an argument vector and hands it to TrayLog::init; the line
 * helpers give text and files the same treatment.
 */
#pragma once

#include "common/TrayLog.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace Vonari {

// main's argument vector for TrayLog::init: the program name, then the given arguments.
class ArgumentVector
{
public:
    explicit ArgumentVector(std::vector<std::string> arguments) : m_text(std::move(arguments))
    {
        m_text.insert(m_text.begin(), "Vonari");
        for (std::string& argument : m_text)
            m_pointers.push_back(argument.data());
        // The closing null is not counted by argc, as in main. The pointers lead into m_text,
        // which must not change once they are taken.
        m_pointers.push_back(nullptr);
    }

    int argc() const { return int(m_text.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_text;
    std::vector<char*> m_pointers;
};

inline void initLog(std::vector<std::string> arguments)
{
    ArgumentVector vector(std::move(arguments));
    TrayLog::init(vector.argc(), vector.argv());
}

// The end of the last line makes no extra line: "a\nb\n" gives two and an empty text none, but a
// blank line in between is kept.
inline QStringList linesOfText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

inline QStringList linesOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return linesOfText(QString::fromLocal8Bit(file.readAll()));
}

} // namespace Vonari
