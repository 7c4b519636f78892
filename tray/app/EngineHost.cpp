#include "app/EngineHost.h"

#include "app/RelaunchClock.h"
#include "app/ServerLine.h"
#include "app/ServerSocketName.h"
#include "base/Log.h"
#include "debugstore/DebugStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <variant>

using Vonari::logError;
using Vonari::logOutput;

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
constexpr char kServerProgram[] = "/VonariServer.exe";
#else
constexpr char kServerProgram[] = "/VonariServer";
#endif
constexpr int kStartWaitMs = 5000;
constexpr int kStopWaitMs = 3000;
constexpr int kTerminateWaitMs = 2000;
constexpr auto kRelaunchDelay = 1000ms;
// A run this long shows the server can serve: the next failure counts afresh.
constexpr qint64 kSteadyRunMs = 10000;
constexpr int32_t kMostRelaunches = 5;
// A client's debug text comes in one line; this is far past the longest the tablet sends.
constexpr qsizetype kMostSocketLineBytes = 16 * 1024 * 1024;
// Taken from the socket at a time, so that a long line is searched once, piece by piece.
constexpr qint64 kSocketReadBytes = 64 * 1024;

template <typename... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

EngineHost::EngineHost()
    : EngineHost(QCoreApplication::applicationDirPath(), RelaunchClock::steady())
{
}

EngineHost::EngineHost(QString programFolder, RelaunchClock& clock)
    : m_programFolder(std::move(programFolder)), m_clock(clock),
      m_socketLines(kMostSocketLineBytes, "from the server's socket")
{
    m_quitDeadline.setSingleShot(true);
    connect(&m_quitDeadline, &QTimer::timeout, this, &EngineHost::terminateThenKill);
}

EngineHost::~EngineHost()
{
    shutdown();
}

QString EngineHost::programIn(const QString& folder)
{
    return folder + QLatin1String(kServerProgram);
}

void EngineHost::start()
{
    if (isRunning())
        return;
    m_relaunchHeld = false;
    m_runStartMs = m_clock.nowMs();
    m_ipcName = Vonari::ServerSocketName::of(QCoreApplication::applicationPid());
    QLocalServer::removeServer(m_ipcName);
    if (m_server != nullptr) {
        m_server->close();
        m_server->deleteLater();
    }
    m_server = new QLocalServer(this);
    if (!m_server->listen(m_ipcName)) {
        logError("[tray] failed to create IPC socket: %s", qUtf8Printable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &EngineHost::onNewConnection);

    m_process = new QProcess(this);
    emit starting();
    connect(m_process, &QProcess::finished, this, &EngineHost::onFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &EngineHost::readStdout);
    connect(m_process, &QProcess::readyReadStandardError, this, &EngineHost::copyStderr);

    const QString program = programIn(m_programFolder);
    if (!QFileInfo::exists(program)) {
        logError("[tray] server binary not found at: %s", qUtf8Printable(program));
        dropProcess();
        return;
    }
    m_process->start(program, m_argsBuilder ? m_argsBuilder(m_ipcName) : QStringList(),
                     QIODevice::ReadWrite);
    if (!m_process->waitForStarted(kStartWaitMs)) {
        logError("[tray] failed to start server: %s", qUtf8Printable(m_process->errorString()));
        dropProcess();
        return;
    }
    logOutput("[tray] started server");
}

void EngineHost::dropProcess()
{
    // A process that starts after all must not reach the finished handler.
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    emit stopped();
}

void EngineHost::stop()
{
    if (isRunning())
        send(QStringLiteral("STOP"));
}

void EngineHost::restart()
{
    if (!isRunning()) {
        start();
        return;
    }
    m_restartPending = true;
    send(QStringLiteral("STOP"));
}

void EngineHost::quit(bool force)
{
    m_quitting = true;
    if (!isRunning()) {
        emit quitReady();
        return;
    }
    // "STOP" first in either case: a console program on Windows does not end on terminate.
    send(QStringLiteral("STOP"));
    if (force) {
        terminateThenKill();
        return;
    }
    // The icon is gone already: a server that never heard the line, or hangs, must not keep
    // the tray running unseen.
    m_quitDeadline.start(kStopWaitMs);
}

void EngineHost::terminateThenKill()
{
    if (!isRunning())
        return;
    m_process->terminate();
    QProcess* const process = m_process;
    QTimer::singleShot(kTerminateWaitMs, process, [process] { process->kill(); });
}

bool EngineHost::isRunning() const
{
    return m_process != nullptr && m_process->state() != QProcess::NotRunning;
}

void EngineHost::send(const QString& line)
{
    if (m_socket == nullptr || m_socket->state() != QLocalSocket::ConnectedState)
        return;
    m_socket->write(line.toUtf8() + '\n');
    m_socket->flush();
}

void EngineHost::feedLine(const QString& line)
{
    handleLine(line);
}

void EngineHost::onNewConnection()
{
    QLocalSocket* next = m_server->nextPendingConnection();
    if (next == nullptr)
        return;
    // One server at a time.
    if (m_socket != nullptr) {
        next->disconnectFromServer();
        next->deleteLater();
        return;
    }
    m_socket = next;
    m_socketLines.clear();
    connect(next, &QLocalSocket::readyRead, this, &EngineHost::readSocket);
    connect(next, &QLocalSocket::disconnected, this, [this, next] {
        logOutput("[tray] disconnected server");
        if (m_socket == next)
            m_socket = nullptr;
    });
    // Lines sent before the connection was wired raise no readyRead of their own.
    readSocket();
}

void EngineHost::readSocket()
{
    // One line at a time: when this reader runs again while a receiver of a line lets the event
    // loop run, the lines still come in order.
    while (m_socket != nullptr) {
        if (std::optional<QByteArray> line = m_socketLines.next())
            handleLine(QString::fromUtf8(line->trimmed()));
        else if (m_socket->bytesAvailable() > 0)
            m_socketLines.append(m_socket->read(kSocketReadBytes));
        else
            return;
    }
}

void EngineHost::handleLine(const QString& line)
{
    using namespace ServerLine;
    std::visit(
        Overloaded{
            [](std::monostate) {},
            [this](const Started& s) {
                emit started(s.ip, s.port, s.hostname, s.kind, s.beaconSupported);
            },
            [](const Malformed& m) {
                logError("[tray] malformed %s line: %s", m.keyword, qUtf8Printable(m.line));
            },
            [this](const BeaconIp& b) { emit beaconIP(b.ip); },
            [this](const BeaconSupported& b) { emit beaconSupportedChanged(b.supported); },
            [this](const ClientCount& c) { emit clientCountChanged(c.count); },
            [this](const ClientBacklight& c) { emit clientBacklight(c.level); },
            [this](const ClientWarmth& c) { emit clientWarmth(c.warmth); },
            [this](const ClientOrientation& c) { emit clientOrientation(c.portrait); },
            [this](const ClientDebugBeam& c) { emit clientDebugBeam(c.content); },
            [this](CapNeeded) { emit capNeeded(); },
            [this](CapWaiting) { emit capWaiting(); },
            [this](CapGranted) { emit capGranted(); },
            [this](NetworkDone) { emit networkDone(); },
            [this](const PortConflict& p) { emit portConflict(p.port); },
            [this](const DisplayState& d) {
                emit displayState(d.enabled, d.w, d.h, d.hidpi, d.mirror, d.support, d.scale,
                                  d.standin, d.mirrorHeld, d.requestID, d.settled);
            },
            [this](const UsbState& u) { emit usbState(u.stage, u.fault, u.remediable, u.message); },
            [this](const DebugEvent& d) {
                if (m_debugStore != nullptr)
                    m_debugStore->recordFromLine(d.line);
            },
            [this](const DisplayTrace& d) {
                if (m_debugStore != nullptr)
                    m_debugStore->recordDisplayTrace(d.line);
            },
        },
        ServerLine::read(line));
}

void EngineHost::readStdout()
{
    routeOutput(m_stdout.append(m_process->readAllStandardOutput()));
}

void EngineHost::routeOutput(const QList<ServerOutput::Line>& lines)
{
    for (const ServerOutput::Line& line : lines) {
        if (line.echoed)
            Vonari::logLine(Vonari::LogStream::output,
                            std::string_view(line.raw.constData(), size_t(line.raw.size())));
        if (m_debugStore == nullptr)
            continue;
        switch (line.kind) {
        case ServerOutput::Kind::DebugEvent:
            m_debugStore->recordFromLine(line.text);
            break;
        case ServerOutput::Kind::DisplayTrace:
            m_debugStore->recordDisplayTrace(line.text);
            break;
        case ServerOutput::Kind::CaptureInfo:
            m_debugStore->updateCaptureInfo(line.text);
            break;
        case ServerOutput::Kind::CaptureSurface:
            m_debugStore->updateCaptureSurface(line.text);
            break;
        case ServerOutput::Kind::Plain:
            break;
        }
    }
}

void EngineHost::copyStderr()
{
    const QByteArray bytes = m_process->readAllStandardError();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void EngineHost::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // The server's last words, when it ended without a line feed, are still a line.
    routeOutput(m_stdout.finish());
    m_quitDeadline.stop();
    const bool crashed = exitStatus == QProcess::CrashExit;
    logOutput("[host] stopped[%d]%s", exitCode, crashed ? " crashed" : " exited");
    // A server that fails at once may have connected and written its last lines before its
    // exit was seen: they are read before the connection goes.
    if (m_server != nullptr)
        m_server->waitForNewConnection(0);
    if (m_socket != nullptr) {
        m_socket->waitForReadyRead(0);
        readSocket();
    }
    if (m_socket != nullptr) {
        m_socket->disconnectFromServer();
        m_socket = nullptr;
    }
    if (m_server != nullptr) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (!m_ipcName.isEmpty())
        QLocalServer::removeServer(m_ipcName);
    m_process->deleteLater();
    m_process = nullptr;

    if (m_quitting) {
        emit quitReady();
        return;
    }
    emit stopped();
    if (m_restartPending) {
        m_restartPending = false;
        start();
        return;
    }
    if (exitCode == 0 && !crashed)
        return;
    if (m_relaunchHeld) {
        logOutput("[host] not relaunching while the user decides");
        return;
    }
    if (m_runStartMs && m_clock.nowMs() - *m_runStartMs >= kSteadyRunMs)
        m_relaunchCount = 0;
    // A sixth failure in a row is left alone, without a word.
    if (m_relaunchCount >= kMostRelaunches)
        return;
    ++m_relaunchCount;
    logOutput("[host] abnormal exit, relaunching (%d/%d)", m_relaunchCount, kMostRelaunches);
    m_clock.callAfter(kRelaunchDelay, this, [this] {
        if (m_process == nullptr && !m_quitting)
            start();
    });
}

void EngineHost::shutdown()
{
    m_quitDeadline.stop();
    if (m_process != nullptr) {
        // Nothing of the process reaches the host any more: no signal, no relaunch.
        m_process->disconnect();
        if (m_process->state() != QProcess::NotRunning) {
            send(QStringLiteral("STOP"));
            if (!m_process->waitForFinished(kStopWaitMs)) {
                m_process->terminate();
                if (!m_process->waitForFinished(kTerminateWaitMs)) {
                    m_process->kill();
                    // Reaped here rather than by the destructor, which would wait far longer.
                    m_process->waitForFinished(kTerminateWaitMs);
                }
            }
        }
        delete m_process;
        m_process = nullptr;
    }
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (!m_ipcName.isEmpty()) {
        QLocalServer::removeServer(m_ipcName);
        m_ipcName.clear();
    }
}
