#include "common/InstanceGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

// The guard and its clients across processes: the running copy is a helper program, the second
// copy's side runs here. Local socket names live in the temporary folder, so every test has a
// folder of its own.

namespace Vonari {
namespace {

constexpr int kStartMs = 10000;

const QString kHandOver = QStringLiteral("[tray] another instance is already running, handing over\n");
const QString kCouldNotClaim = QStringLiteral("[tray] could not claim the single-instance lock: ");

// A helper program run with the test's temporary folder, its standard error merged into its
// output; ends with the test.
class Peer
{
public:
    Peer(const QString& tempFolder, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tempFolder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VONARI_TRAY_PEER), arguments);
    }
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kStartMs);
        }
    }

    // Whether the output came to hold the text within the time.
    bool waitForOutput(const QString& text, int timeoutMs = kStartMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            const int left = timeoutMs - int(waited.elapsed());
            if (m_output.contains(text) || left <= 0 || !m_process.waitForReadyRead(left)) {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.contains(text);
            }
        }
    }
    bool waitForFinished()
    {
        const bool finished = m_process.waitForFinished(kStartMs);
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return finished;
    }
    const QString& output() const { return m_output; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

class InstanceGuardTest : public testing::Test
{
protected:
    InstanceGuardTest() : m_previousTemp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", folder.path().toUtf8());
    }
    ~InstanceGuardTest() override { qputenv("TMPDIR", m_previousTemp); }

    std::unique_ptr<Peer> start(const QStringList& arguments, const QString& temp = {})
    {
        return std::make_unique<Peer>(temp.isEmpty() ? folder.path() : temp, arguments);
    }
    // A running copy that serves the socket.
    std::unique_ptr<Peer> runningCopy(const QStringList& arguments)
    {
        std::unique_ptr<Peer> peer = start(arguments);
        EXPECT_TRUE(peer->waitForOutput(QStringLiteral("ready\n"))) << peer->output().toStdString();
        return peer;
    }
    QString socketFile() const { return folder.filePath(QString::fromLatin1(InstanceGuard::kSocketName)); }
    QString actionFile() const { return folder.filePath(QStringLiteral("action")); }

    QTemporaryDir folder;

private:
    QByteArray m_previousTemp;
};

// A client of the running copy, speaking the lines by hand.
class Client
{
public:
    Client()
    {
        m_socket.connectToServer(QString::fromLatin1(InstanceGuard::kSocketName));
        EXPECT_TRUE(m_socket.waitForConnected(kStartMs));
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next whole line, or nothing when none came within the time.
    QByteArray line(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_socket.canReadLine()) {
            const int left = timeoutMs - int(waited.elapsed());
            if (left <= 0 || !m_socket.waitForReadyRead(left))
                return m_socket.canReadLine() ? m_socket.readLine() : QByteArray();
        }
        return m_socket.readLine();
    }
    QLocalSocket& socket() { return m_socket; }

private:
    QLocalSocket m_socket;
};

TEST_F(InstanceGuardTest, ASecondCopyHandsOverWithShowAndEnds)
{
    const std::unique_ptr<Peer> first = runningCopy({"tray", "0"});
    const std::unique_ptr<Peer> second = start({"tray", "0"});
    ASSERT_TRUE(second->waitForFinished());
    EXPECT_EQ(second->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->process().exitCode(), 0);
    EXPECT_EQ(second->output(), kHandOver);
    EXPECT_TRUE(first->waitForOutput(QStringLiteral("[tray] second instance asked us to show\nshown\n")));

    // The copy that handed over leaves the name to the running one, so the next hands over too.
    const std::unique_ptr<Peer> third = start({"tray", "0"});
    ASSERT_TRUE(third->waitForFinished());
    EXPECT_EQ(third->output(), kHandOver);
    EXPECT_EQ(first->process().state(), QProcess::Running);
}

TEST_F(InstanceGuardTest, QuitIsAnsweredAtOnceAndTheSocketClosesWhenTheCopyHasEnded)
{
    constexpr int kQuitTakesMs = 5000;
    const std::unique_ptr<Peer> copy = runningCopy({"tray", QString::number(kQuitTakesMs)});
    QElapsedTimer waited;
    waited.start();
    Client client;
    client.send("QUIT\n");
    EXPECT_EQ(client.line(kStartMs), "QUITTING\n");
    EXPECT_LT(waited.elapsed(), kQuitTakesMs / 2);
    EXPECT_TRUE(client.socket().waitForDisconnected(kQuitTakesMs * 3));
    EXPECT_GE(waited.elapsed(), kQuitTakesMs - 100);
    ASSERT_TRUE(copy->waitForFinished());
    EXPECT_TRUE(copy->output().contains("[tray] asked to quit over the single-instance socket\n"));
    EXPECT_FALSE(QFile::exists(socketFile())) << "the guard removes its name as it goes";
}

TEST_F(InstanceGuardTest, QuitRequestOutcomes)
{
    constexpr int kRefuseAfterMs = 600;
    const struct
    {
        const char* name;
        QStringList copy; // none: nothing runs
        int timeoutMs;
        qint32 outcome;
        int atLeastMs;
    } cases[] = {
        {"the copy ends", {"tray", "200"}, 20000, QuitStopped, 200},
        {"nothing runs", {}, 20000, QuitNoTray, 0},
        {"a copy answers something else", {"answer", "QUITTING NOW"}, 20000, QuitNoAnswer, 0},
        {"a copy answers nothing", {"answer"}, 20000, QuitNoAnswer, 2000},
        {"a copy never closes", {"tray", "never"}, kRefuseAfterMs, QuitRefused, kRefuseAfterMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Peer> copy = c.copy.isEmpty() ? nullptr : runningCopy(c.copy);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(quitOutcomeName(InstanceGuard::requestQuit(c.timeoutMs)),
                  quitOutcomeName(c.outcome));
        EXPECT_GE(waited.elapsed(), c.atLeastMs);
        EXPECT_LT(waited.elapsed(), c.atLeastMs + 1500);
    }
}

TEST_F(InstanceGuardTest, QuitOutcomesHaveTheirNames)
{
    const std::pair<qint32, const char*> names[] = {
        {0, "stopped"}, {1, "no-tray"}, {2, "no-answer"}, {3, "refused"}, {4, "unknown"}, {-1, "unknown"},
    };
    for (const auto& [outcome, name] : names)
        EXPECT_EQ(quitOutcomeName(outcome), QString::fromLatin1(name));
}

TEST_F(InstanceGuardTest, ADisplayActionIsAcknowledgedOnlyAfterItsReceiverRan)
{
    const std::unique_ptr<Peer> copy = runningCopy({"tray", "0", actionFile()});
    EXPECT_TRUE(InstanceGuard::sendDisplayAction(QStringLiteral("mirror:1"), 2000));
    QFile action(actionFile());
    ASSERT_TRUE(action.open(QIODevice::ReadOnly)) << "the reply came before the action ran";
    EXPECT_EQ(action.readAll(), "mirror:1");
}

TEST_F(InstanceGuardTest, AnEmptyActionAndUnknownLinesGetNoReply)
{
    constexpr int kReplyMs = 500;
    const std::unique_ptr<Peer> copy = runningCopy({"tray", "never", actionFile()});
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(InstanceGuard::sendDisplayAction(QString(), kReplyMs));
    EXPECT_GE(waited.elapsed(), kReplyMs);

    Client client;
    client.send("HELLO\ndisplay x\nSHOWING\n\n");
    EXPECT_EQ(client.line(kReplyMs), QByteArray());
    EXPECT_EQ(client.socket().state(), QLocalSocket::ConnectedState) << "the connection stays";
    EXPECT_FALSE(QFile::exists(actionFile()));
    // The reader goes on after a line it ignored, and after a quit, and trims each line.
    client.send("  QUIT \t\nDISPLAY a b\r\n");
    EXPECT_EQ(client.line(kStartMs), "QUITTING\n");
    EXPECT_EQ(client.line(kStartMs), "OK\n");
    QFile action(actionFile());
    ASSERT_TRUE(action.open(QIODevice::ReadOnly));
    EXPECT_EQ(action.readAll(), "a b");
}

// Any local process can connect: one that streams bytes without a line end, or sends a line
// far past any of ours, is dropped, and the copy goes on serving the others.
TEST_F(InstanceGuardTest, APeerPastTheLongestLineIsDropped)
{
    const std::unique_ptr<Peer> copy = runningCopy({"tray", "never", actionFile()});
    for (const bool lineEnd : {false, true}) {
        SCOPED_TRACE(lineEnd ? "one long line" : "no line end");
        Client flood;
        const QByteArray block(64 * 1024, 'x');
        for (int i = 0; i < 16 && flood.socket().state() == QLocalSocket::ConnectedState; ++i) {
            flood.send(block);
            flood.socket().waitForBytesWritten(kStartMs);
        }
        if (lineEnd)
            flood.send("\n");
        EXPECT_TRUE(flood.socket().state() == QLocalSocket::UnconnectedState
                    || flood.socket().waitForDisconnected(kStartMs));
        EXPECT_TRUE(copy->waitForOutput(QStringLiteral("[tray] a single-instance peer sent a line "
                                                       "over 4096 bytes; dropped it\n")));
        Client other;
        other.send("DISPLAY after\n");
        EXPECT_EQ(other.line(kStartMs), "OK\n");
    }
}

TEST_F(InstanceGuardTest, ClientsConnectedAtOnceAreEachServed)
{
    const std::unique_ptr<Peer> copy = runningCopy({"tray", "never", actionFile()});
    Client first;
    Client second;
    // The first connected says nothing; the other is served meanwhile.
    second.send("DISPLAY second\n");
    EXPECT_EQ(second.line(kStartMs), "OK\n");
    first.send("DISPLAY first\n");
    EXPECT_EQ(first.line(kStartMs), "OK\n");
    EXPECT_EQ(second.line(200), QByteArray()) << "each reply goes to its own client";
}

TEST_F(InstanceGuardTest, AStaleSocketOfAKilledCopyIsRemoved)
{
    {
        const std::unique_ptr<Peer> killed = runningCopy({"tray", "0"});
        ::kill(pid_t(killed->process().processId()), SIGKILL);
        ASSERT_TRUE(killed->waitForFinished());
    }
    ASSERT_TRUE(QFile::exists(socketFile())) << "a killed copy leaves its socket behind";
    EXPECT_EQ(InstanceGuard::requestQuit(1000), QuitNoTray);
    EXPECT_FALSE(InstanceGuard::sendDisplayAction(QStringLiteral("extend"), 2000));
    const std::unique_ptr<Peer> next = runningCopy({"tray", "0", actionFile()});
    EXPECT_TRUE(InstanceGuard::sendDisplayAction(QStringLiteral("extend"), 2000));
}

TEST_F(InstanceGuardTest, AFailedListenIsReportedAndTheCopyRunsUnguarded)
{
    // A folder in the way of the name: no socket can be made there, whoever runs the test.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromLatin1(InstanceGuard::kSocketName)));
    const std::unique_ptr<Peer> copy = start({"tray", "0"});
    ASSERT_TRUE(copy->waitForOutput(QStringLiteral("ready\n")));
    // The line, then the copy goes on to serve nothing.
    EXPECT_TRUE(copy->output().startsWith(kCouldNotClaim)) << copy->output().toStdString();
    EXPECT_EQ(copy->output().count(QLatin1Char('\n')), 2);
    EXPECT_EQ(copy->process().state(), QProcess::Running);
}

} // namespace
} // namespace Vonari
