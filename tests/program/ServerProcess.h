#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Vonari {

// The USB driver package the build places beside the server.
inline QString usbDriverPackageBesideServer()
{
    return QFileInfo(QStringLiteral(VONARI_SERVER_PROGRAM)).absolutePath()
         + QStringLiteral("/driver/VonariAoa.inf");
}

// The server program run as a child process, always with explicit arguments and a per-user
// data folder of its own, and killed if a test leaves it running. Standard output and error
// are collected apart.
class ServerProcess
{
public:
    // Long enough never to run out on a loaded machine; a passing test never waits it out.
    static constexpr int kPatienceMs = 20'000;

    ServerProcess()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LOCALAPPDATA"), localAppData.path());
        process.setProcessEnvironment(environment);
    }

    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kPatienceMs);
        }
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A variable of the child's environment; call before start.
    void setVariable(const QString& name, const QString& value)
    {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }

    // Gives the child the descriptor, a terminal, as its standard input in place of a pipe;
    // call before start.
    void setStandardInputTerminal(int descriptor) { standardInput = descriptor; }
    // Gives the child the descriptor as its standard output in place of the pipe this class
    // reads; call before start.
    void setStandardOutput(int descriptor) { standardOutput = descriptor; }

    bool start(const QStringList& arguments)
    {
        // As for a program started from a terminal, a hang-up closes the child's console,
        // whatever this run does with hang-ups.
        process.setChildProcessModifier([terminal = standardInput, output = standardOutput] {
            ::signal(SIGHUP, SIG_DFL);
            if (terminal >= 0)
                dup2(terminal, STDIN_FILENO);
            if (output >= 0)
                dup2(output, STDOUT_FILENO);
        });
        process.start(QStringLiteral(VONARI_SERVER_PROGRAM), arguments);
        return process.waitForStarted(kPatienceMs);
    }

    // Waits until standard output holds the text; false when the process ended or the time
    // ran out first.
    bool waitForOutput(const QByteArray& text, int milliseconds = kPatienceMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            collect();
            if (out.contains(text))
                return true;
            if (process.state() == QProcess::NotRunning || Clock::now() >= deadline)
                return false;
            process.waitForReadyRead(50);
        }
    }

    // Waits for the process to end by itself; false when it is still running.
    bool waitForExit(int milliseconds = kPatienceMs)
    {
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(milliseconds);
        collect();
        return process.state() == QProcess::NotRunning;
    }

    bool exitedNormally() const { return process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return process.exitCode(); }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    // Whether the process is stopped by a signal, from the kernel's view of it.
    bool isStopped() const
    {
        std::ifstream stat("/proc/" + std::to_string(process.processId()) + "/stat");
        std::string pid;
        std::string name;
        std::string state;
        stat >> pid >> name >> state;
        return state == "T";
    }

    const QByteArray& output() const { return out; }
    const QByteArray& errors() const { return err; }
    QDir dataFolder() const { return QDir(localAppData.path()); }

private:
    using Clock = std::chrono::steady_clock;

    void collect()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }

    QTemporaryDir localAppData;
    int standardInput = -1;
    int standardOutput = -1;
    QProcess process;
    QByteArray out;
    QByteArray err;
};

} // namespace Vonari
