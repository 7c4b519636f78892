// A copy of the tray as far as the single-instance socket and the login item go, for the tests
// that need one in another process. "ready" on standard output says that it serves.
//
//   TrayPeer tray QUIT_DELAY_MS|never [ACTION_FILE]
//       claims the name; a quit request ends it after the delay (or never); a display action
//       takes 300 ms and then writes its text to ACTION_FILE; "shown" follows a show request
//   TrayPeer answer [TEXT]
//       listens on the name and answers every line with TEXT (with nothing when none)
//   TrayPeer login-item
//       registers the login item for its own path, with the process's settings store, and
//       exits with 0 when that succeeded

#include "common/InstanceGuard.h"
#include "common/LoginItem.h"
#include "common/TraySettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr unsigned long kActionMs = 300;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int runTray(QCoreApplication& application, const QStringList& arguments)
{
    Vonari::InstanceGuard guard;
    if (!guard.claim())
        return 0;
    const QString delay = arguments.value(2);
    const QString actionFile = arguments.value(3);
    QObject::connect(&guard, &Vonari::InstanceGuard::showRequested, [] { say("shown"); });
    QObject::connect(&guard, &Vonari::InstanceGuard::quitRequested, [&] {
        if (delay != QStringLiteral("never"))
            QTimer::singleShot(delay.toInt(), Qt::PreciseTimer, &application,
                               &QCoreApplication::quit);
    });
    QObject::connect(&guard, &Vonari::InstanceGuard::displayActionRequested,
                     [&](const QString& action) {
                         QThread::msleep(kActionMs);
                         QFile file(actionFile);
                         if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                             file.write(action.toUtf8());
                     });
    say("ready");
    return application.exec();
}

int runAnswer(QCoreApplication& application, const QStringList& arguments)
{
    const QByteArray answer = arguments.value(2).toUtf8();
    QLocalServer::removeServer(QString::fromLatin1(Vonari::InstanceGuard::kSocketName));
    QLocalServer server;
    if (!server.listen(QString::fromLatin1(Vonari::InstanceGuard::kSocketName)))
        return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* client = server.nextPendingConnection();
        QObject::connect(client, &QLocalSocket::readyRead, [client, answer] {
            while (client->canReadLine()) {
                client->readLine();
                if (!answer.isEmpty())
                    client->write(answer + '\n');
            }
        });
    });
    say("ready");
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QStringLiteral("tray"))
        return runTray(application, arguments);
    if (arguments.value(1) == QStringLiteral("answer"))
        return runAnswer(application, arguments);
    if (arguments.value(1) == QStringLiteral("login-item")) {
        QCoreApplication::setOrganizationName(QString::fromLatin1(Vonari::TraySettings::kOrganisation));
        QCoreApplication::setApplicationName(QString::fromLatin1(Vonari::TraySettings::kApplication));
        return Vonari::setLoginItem(true) ? 0 : 1;
    }
    return 2;
}
