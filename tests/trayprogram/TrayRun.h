#pragma once

#include "support/ServerFolder.h"
#include "support/WaitUntil.h"

#include <sim/Machine.h>
#include <sim/Registry.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace Vonari::TrayRun {

inline constexpr int kPatienceMs = 30000;

// A port nobody listens on at the moment.
inline int unusedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

// The arguments a process was started with.
inline QStringList commandLineOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments = QString::fromLocal8Bit(file.readAll()).split(QChar(u'\0'));
    arguments.removeLast();
    return arguments;
}

// The processes whose environment holds the entry, "NAME=value".
inline std::vector<pid_t> processesWithEnvironmentEntry(const QByteArray& entry)
{
    std::vector<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(name.toInt(&isPid));
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
        if (file.open(QIODevice::ReadOnly) && file.readAll().split('\0').contains(entry))
            found.push_back(pid);
    }
    return found;
}

inline bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z';
}

// One tray run's world: folders of its own for the local sockets, the logs, the settings and
// the simulated machine, and a server port nobody else uses, stored as the setting. Its taskbar
// is dark, as Windows' is unless the user changed it, so that the icon is drawn white; or it is
// the display's notification area, as the machine reads it where nothing is stored.
class World
{
public:
    enum class Taskbar
    {
        Dark,
        Host,
    };

    explicit World(Taskbar taskbar = Taskbar::Dark)
    {
        for (const char* name : {"sockets", "logs", "settings", "machine"})
            QDir(m_root.path()).mkdir(QString::fromLatin1(name));
        port = unusedPort();
        setSetting(QStringLiteral("server/port"), port);
        // The test reads the machine the tray writes: the registry lives under its root.
        sim::setNamespaceRoot(folder("machine").toStdString());
        if (taskbar == Taskbar::Dark)
            sim::setRegistryDword(HKEY_CURRENT_USER,
                                  u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                  u"SystemUsesLightTheme", 0);
    }

    QString folder(const char* name) const { return m_root.filePath(QString::fromLatin1(name)); }
    QString settingsFile() const
    {
        return folder("settings") + QStringLiteral("/Brevane/Brevane Link.conf");
    }

    void setSetting(const QString& key, const QVariant& value) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(key, value);
    }

    QVariant setting(const QString& key) const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(key);
    }

    QStringList storedKeys() const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).allKeys();
    }

    // A variable for the runs started from now on, such as one the simulated machine reads.
    void setVariable(const QString& name, const QString& value) { m_variables.insert(name, value); }
    // Runs started from now on find no X display to open.
    void dropDisplay() { m_displayless = true; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(m_variables);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("TMPDIR"), folder("sockets"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("settings"));
        environment.insert(QString::fromLatin1(sim::kNamespaceVariable), folder("machine"));
        // Without a session bus the icon goes to the X notification area.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (m_displayless) {
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
        }
        for (const char* name :
             {"QSG_RHI_BACKEND", "QT_QUICK_BACKEND", "QSG_RHI_PREFER_SOFTWARE_RENDERER",
              "QT_QUICK_CONTROLS_STYLE"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    int port = 0;

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_variables;
    bool m_displayless = false;
};

// One run of the tray program in a world, its output read as it comes. At the end the run is
// killed if still going, and so is every process it started, which may have outlived it.
class Tray
{
public:
    Tray(const World& world, const QStringList& arguments,
         const QString& program = QStringLiteral(VONARI_TRAY_PROGRAM))
    {
        static std::atomic<int> runs{0};
        const QString mark = QStringLiteral("%1-%2").arg(getpid()).arg(++runs);
        m_mark = QByteArray(kRunVariable) + '=' + mark.toLatin1();
        QProcessEnvironment environment = world.environment();
        environment.insert(QString::fromLatin1(kRunVariable), mark);
        m_process.setProcessEnvironment(environment);
        m_process.start(program,
                        QStringList{"--log-dir=" + world.folder("logs")} + arguments);
        EXPECT_TRUE(m_process.waitForStarted(kPatienceMs));
        m_pid = pid_t(m_process.processId());
    }

    // A tray that crashed or left early has handed its children to the system, where only the
    // mark they inherited still tells them.
    ~Tray()
    {
        const std::vector<pid_t> marked = processesWithEnvironmentEntry(m_mark);
        for (const pid_t process : marked)
            ::kill(process, SIGKILL);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kPatienceMs);
        }
        waitUntil(
            [&] { return std::all_of(marked.begin(), marked.end(), processGone); },
            kPatienceMs);
    }

    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    pid_t pid() const { return m_pid; }

    // The whole lines of standard output so far.
    QStringList output()
    {
        read();
        return m_output;
    }

    QString errors()
    {
        read();
        return m_errors;
    }

    // Waits for a line of standard output that begins with the text; false when none came.
    bool waitForLine(const QString& start, int milliseconds = kPatienceMs)
    {
        return serveUntil([&] { return countLines(start) > 0; }, milliseconds);
    }

    qsizetype countLines(const QString& start)
    {
        read();
        qsizetype count = 0;
        for (const QString& line : m_output)
            count += line.startsWith(start) ? 1 : 0;
        return count;
    }

    // The server process the tray runs; 0 when none runs.
    pid_t server() const
    {
        for (const pid_t child : childProcessesOf(m_pid)) {
            if (commandLineOf(child).value(0).endsWith(QStringLiteral("VonariServer")))
                return child;
        }
        return 0;
    }

    // Waits for the run to end; its exit code, or -1 when it did not end or crashed.
    int finish(int milliseconds = kPatienceMs)
    {
        if (!m_process.waitForFinished(milliseconds))
            return -1;
        read();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void signal(int number) const { ::kill(m_pid, number); }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            m_output << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

    // The variable that marks the run's processes, which they pass on to theirs.
    static constexpr char kRunVariable[] = "VONARI_TEST_TRAY_RUN";

    QByteArray m_mark;
    QProcess m_process;
    pid_t m_pid = 0;
    QByteArray m_pending;
    QStringList m_output;
    QString m_errors;
};

// A one-shot run to its end: the exit code and both outputs.
struct Outcome
{
    int code = -1;
    QStringList output;
    QString errors;
};

inline Outcome runToEnd(const World& world, const QStringList& arguments)
{
    Tray run(world, arguments);
    Outcome outcome;
    outcome.code = run.finish();
    outcome.output = run.output();
    outcome.errors = run.errors();
    return outcome;
}

// The lines of the run's tray log, which is the only file in the log folder written by a run
// of that process id.
inline QStringList logLines(const World& world, pid_t pid)
{
    const QDir folder(world.folder("logs"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (!name.endsWith(QStringLiteral("-%1.log").arg(pid)))
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    return {};
}

} // namespace Vonari::TrayRun
