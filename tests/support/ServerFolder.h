#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace Vonari {

// The tray's folder as the host sees it: a temporary folder whose "VonariServer" is a link to
// the given program, or, without one, a folder where the server is missing.
class ServerFolder
{
public:
    explicit ServerFolder(const QString& program = QString())
    {
        if (!program.isEmpty())
            QFile::link(program, serverPath());
    }

    QString path() const { return m_folder.path(); }
    QString serverPath() const { return m_folder.filePath(QStringLiteral("VonariServer")); }

private:
    QTemporaryDir m_folder;
};

// The file of the host's local socket, named after this process.
inline QString ipcSocketFile()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("Vonari%1").arg(QCoreApplication::applicationPid()));
}

// The children of the process, running or not yet reaped.
inline std::vector<pid_t> childProcessesOf(pid_t parentPid)
{
    std::vector<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The name in parentheses may hold blanks; the state and the parent follow it.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2
            && parent == long(parentPid))
            children.push_back(pid);
    }
    return children;
}

// This process's children, running or not yet reaped.
inline std::vector<pid_t> childProcesses()
{
    return childProcessesOf(getpid());
}

} // namespace Vonari
