#include "common/InstanceGuard.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>
#include <optional>

namespace Vonari {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 1000;
constexpr int kQuitAnswerMs = 2000;
constexpr int kClosePollMs = 200;
// Far past the longest line a copy sends; a peer past it is not one of ours.
constexpr qint64 kMostLineBytes = 4096;

const QByteArray kShow = QByteArrayLiteral("SHOW");
const QByteArray kQuit = QByteArrayLiteral("QUIT");
const QByteArray kQuitting = QByteArrayLiteral("QUITTING");
const QByteArray kDisplay = QByteArrayLiteral("DISPLAY ");
const QByteArray kOk = QByteArrayLiteral("OK");

QString socketName()
{
    return QString::fromLatin1(InstanceGuard::kSocketName);
}

void printLine(std::FILE* stream, const QByteArray& text)
{
    std::fprintf(stream, "%s\n", text.constData());
    std::fflush(stream);
}

void dropOverlongPeer(QIODevice& in)
{
    printLine(stderr, "[tray] a single-instance peer sent a line over "
                          + QByteArray::number(kMostLineBytes) + " bytes; dropped it");
    in.close();
}

void reply(QIODevice& out, const QByteArray& line)
{
    out.write(line + '\n');
    if (auto* socket = qobject_cast<QLocalSocket*>(&out))
        socket->flush();
}

// Connects to the running copy and writes the line; false when no copy answers the name.
bool sendLine(QLocalSocket& socket, const QByteArray& line)
{
    socket.connectToServer(socketName(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    socket.write(line + '\n');
    socket.flush();
    socket.waitForBytesWritten(kWriteMs);
    return true;
}

// The running copy's one-line answer, trimmed; nothing when none came within the time.
std::optional<QByteArray> readAnswer(QLocalSocket& socket, int timeoutMs)
{
    if (!socket.canReadLine() && !socket.waitForReadyRead(timeoutMs))
        return std::nullopt;
    return socket.readLine().trimmed();
}

} // namespace

QString quitOutcomeName(qint32 outcome)
{
    switch (outcome) {
    case QuitStopped:
        return QStringLiteral("stopped");
    case QuitNoTray:
        return QStringLiteral("no-tray");
    case QuitNoAnswer:
        return QStringLiteral("no-answer");
    case QuitRefused:
        return QStringLiteral("refused");
    default:
        return QStringLiteral("unknown");
    }
}

InstanceGuard::InstanceGuard(QObject* parent) : QObject(parent) {}

InstanceGuard::~InstanceGuard()
{
    // Only the copy that listens owns the name: one that handed over leaves the running copy's.
    if (m_server == nullptr)
        return;
    m_server->close();
    QLocalServer::removeServer(socketName());
}

bool InstanceGuard::claim()
{
    QLocalSocket probe;
    if (sendLine(probe, kShow)) {
        probe.disconnectFromServer();
        printLine(stdout, "[tray] another instance is already running, handing over");
        return false;
    }
    // A copy that crashed leaves its socket file behind.
    QLocalServer::removeServer(socketName());
    m_server = new QLocalServer(this);
    if (!m_server->listen(socketName())) {
        printLine(stderr, "[tray] could not claim the single-instance lock: "
                              + m_server->errorString().toUtf8());
        m_server->deleteLater();
        m_server = nullptr;
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::acceptClients);
    return true;
}

void InstanceGuard::acceptClients()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        // Any local process can connect: what it may make the tray hold is bounded.
        client->setReadBufferSize(2 * kMostLineBytes);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this,
                [this, client] { readLines(*client, *client); });
    }
}

void InstanceGuard::readLines(QIODevice& in, QIODevice& out)
{
    // A receiver may let the event loop run, in which the client can go away.
    const QPointer<QIODevice> input(&in);
    const QPointer<QIODevice> output(&out);
    while (input && output) {
        if (!in.canReadLine()) {
            if (in.bytesAvailable() > kMostLineBytes)
                dropOverlongPeer(in);
            return;
        }
        const QByteArray raw = in.readLine();
        if (raw.size() > kMostLineBytes) {
            dropOverlongPeer(in);
            return;
        }
        const QByteArray line = raw.trimmed();
        if (line == kShow) {
            printLine(stdout, "[tray] second instance asked us to show");
            emit showRequested();
        } else if (line == kQuit) {
            printLine(stdout, "[tray] asked to quit over the single-instance socket");
            reply(out, kQuitting);
            emit quitRequested();
        } else if (line.startsWith(kDisplay)) {
            // The receivers run before the reply, so "OK" means the action was carried out.
            emit displayActionRequested(QString::fromUtf8(line.mid(kDisplay.size())));
            if (output)
                reply(out, kOk);
        }
    }
}

qint32 InstanceGuard::requestQuit(int timeoutMs)
{
    QLocalSocket socket;
    if (!sendLine(socket, kQuit))
        return QuitNoTray;
    if (readAnswer(socket, kQuitAnswerMs) != kQuitting)
        return QuitNoAnswer;
    // The running copy closes the socket once it has finished quitting.
    QElapsedTimer waited;
    waited.start();
    while (socket.state() != QLocalSocket::UnconnectedState) {
        if (waited.elapsed() >= timeoutMs)
            return QuitRefused;
        socket.waitForDisconnected(kClosePollMs);
    }
    return QuitStopped;
}

bool InstanceGuard::sendDisplayAction(const QString& action, int replyTimeoutMs)
{
    QLocalSocket socket;
    if (!sendLine(socket, kDisplay + action.toUtf8()))
        return false;
    return readAnswer(socket, replyTimeoutMs) == kOk;
}

} // namespace Vonari
