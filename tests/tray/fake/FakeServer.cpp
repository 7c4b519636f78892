// A stand-in for the server program that the host's tests script from its command line:
//   --ipc NAME         connect to the tray's local socket, as the server does
//   --say LINE         send the line once connected (repeatable, in order)
//   --say-long N       send a line of N bytes "x" once connected (in order with --say)
//   --answer CMD=LINE  answer the command with the line (repeatable)
//   --out TEXT         write the bytes to standard output at start (repeatable)
//   --out-long N       write N bytes "x" to standard output at start (in order with --out)
//   --err TEXT         write the bytes to standard error at start (repeatable)
//   --stop-code N      the exit code "STOP" ends with (0 when not given)
//   --ignore-stop      "STOP" is noted and ignored
//   --ignore-term      SIGTERM is noted and ignored
//   --exit N           exit with code N after --after milliseconds (0 when not given)
//   --record PATH      note "start", "STOP" and "TERM" there, one a line
//   --args-to PATH     write the arguments it was started with there, one a line
//   --heard PATH       write every line the tray sends there, one a line, as it arrives
//   --listen PORT      listen on the TCP port (0: any free one) over IPv4 (--listen6: IPv6
//                      only), then write "listening", the port and a line end to standard
//                      output
// Options in the environment variable VONARI_FAKE_SCRIPT count as if they followed the
// arguments, for runs whose command line the test does not write.
// Like the server, it ends with 0 when the tray closes the connection.

#include <QCoreApplication>
#include <QLocalSocket>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kConnectTries = 10;
constexpr int kConnectWaitMs = 500;
constexpr unsigned long kRetryPauseMs = 200;

int recordFile = -1;

void note(const char* text, size_t length)
{
    if (recordFile >= 0 && ::write(recordFile, text, length) < 0)
        return;
}

void noteTerm(int)
{
    note("TERM\n", 5);
}

void writeAll(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

struct Script
{
    QString ipc;
    QStringList say;
    QMap<QString, QString> answers;
    QStringList out;
    QStringList err;
    int stopCode = 0;
    bool ignoreStop = false;
    bool ignoreTerm = false;
    int exitCode = -1; // none
    int afterMs = 0;
    QString record;
    QString argsTo;
    QString heard;
    int listenPort = -1;
    bool listenIpv6 = false;
};

Script readScript(const QStringList& arguments)
{
    Script script;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (option == QLatin1String("--ignore-stop")) {
            script.ignoreStop = true;
            continue;
        }
        if (option == QLatin1String("--ignore-term")) {
            script.ignoreTerm = true;
            continue;
        }
        // Anything else, the driver commands of the real server among them, is let pass.
        static const QStringList valued = {
            QStringLiteral("--ipc"),      QStringLiteral("--say"),     QStringLiteral("--say-long"),
            QStringLiteral("--answer"),   QStringLiteral("--out"),     QStringLiteral("--out-long"),
            QStringLiteral("--err"),      QStringLiteral("--stop-code"), QStringLiteral("--exit"),
            QStringLiteral("--after"),    QStringLiteral("--record"),  QStringLiteral("--args-to"),
            QStringLiteral("--listen"),   QStringLiteral("--listen6"), QStringLiteral("--heard")};
        if (!valued.contains(option))
            continue;
        ++i;
        if (option == QLatin1String("--ipc"))
            script.ipc = value;
        else if (option == QLatin1String("--say"))
            script.say << value;
        else if (option == QLatin1String("--answer"))
            script.answers.insert(value.section(QLatin1Char('='), 0, 0),
                                  value.section(QLatin1Char('='), 1));
        else if (option == QLatin1String("--say-long"))
            script.say << QString(value.toInt(), u'x');
        else if (option == QLatin1String("--out"))
            script.out << value;
        else if (option == QLatin1String("--out-long"))
            script.out << QString(value.toInt(), u'x');
        else if (option == QLatin1String("--err"))
            script.err << value;
        else if (option == QLatin1String("--stop-code"))
            script.stopCode = value.toInt();
        else if (option == QLatin1String("--exit"))
            script.exitCode = value.toInt();
        else if (option == QLatin1String("--after"))
            script.afterMs = value.toInt();
        else if (option == QLatin1String("--record"))
            script.record = value;
        else if (option == QLatin1String("--args-to"))
            script.argsTo = value;
        else if (option == QLatin1String("--heard"))
            script.heard = value;
        else if (option == QLatin1String("--listen") || option == QLatin1String("--listen6")) {
            script.listenPort = value.toInt();
            script.listenIpv6 = option == QLatin1String("--listen6");
        }
    }
    return script;
}

bool connectTo(QLocalSocket& socket, const QString& name)
{
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        socket.connectToServer(name, QIODevice::ReadWrite);
        if (socket.waitForConnected(kConnectWaitMs))
            return true;
        socket.abort();
        QThread::msleep(kRetryPauseMs);
    }
    return false;
}

void sendLine(QLocalSocket& socket, const QString& line)
{
    socket.write(line.toUtf8() + '\n');
    socket.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const Script script = readScript(
        arguments + QProcess::splitCommand(qEnvironmentVariable("VONARI_FAKE_SCRIPT")));
    if (!script.argsTo.isEmpty()) {
        QFile file(script.argsTo);
        if (file.open(QIODevice::WriteOnly))
            file.write(arguments.mid(1).join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QTcpServer listener;
    if (script.listenPort >= 0) {
        const bool listening = listener.listen(
            script.listenIpv6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4,
            quint16(script.listenPort));
        writeAll(stdout, listening ? QStringLiteral("listening %1\n").arg(listener.serverPort())
                                   : QStringLiteral("failed\n"));
    }
    if (!script.record.isEmpty()) {
        recordFile = ::open(script.record.toLocal8Bit().constData(),
                            O_WRONLY | O_CREAT | O_APPEND, 0600);
        note("start\n", 6);
    }
    if (script.ignoreTerm)
        std::signal(SIGTERM, noteTerm);
    for (const QString& text : script.out)
        writeAll(stdout, text);
    for (const QString& text : script.err)
        writeAll(stderr, text);
    if (script.exitCode >= 0)
        QTimer::singleShot(script.afterMs, &application,
                           [code = script.exitCode] { QCoreApplication::exit(code); });

    QFile heard(script.heard);
    if (!script.heard.isEmpty())
        heard.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    QLocalSocket socket;
    if (!script.ipc.isEmpty() && connectTo(socket, script.ipc)) {
        QObject::connect(&socket, &QLocalSocket::disconnected, &application,
                         [] { QCoreApplication::exit(0); });
        QObject::connect(&socket, &QLocalSocket::readyRead, &application, [&] {
            while (socket.canReadLine()) {
                const QByteArray bytes = socket.readLine();
                if (heard.isOpen())
                    heard.write(bytes);
                const QString line = QString::fromUtf8(bytes.trimmed());
                if (line == QLatin1String("STOP")) {
                    note("STOP\n", 5);
                    if (!script.ignoreStop)
                        QCoreApplication::exit(script.stopCode);
                } else if (script.answers.contains(line)) {
                    sendLine(socket, script.answers.value(line));
                }
            }
        });
        for (const QString& line : script.say)
            sendLine(socket, line);
    }
    return application.exec();
}
