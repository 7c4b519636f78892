#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>
#include <unistd.h>

namespace Vonari {

// A copy of the scriptable server under a name of the test's, holding a TCP port until it is
// killed; run as "nobody" when asked. The suite names the scriptable server's program in
// VONARI_FAKE_SERVER.
class PortHolder
{
public:
    static constexpr uid_t kNobody = 65534;
    static constexpr gid_t kNobodyGroup = 65534;

    PortHolder(const QString& name, bool ipv6, bool asNobody = false)
    {
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                 | QFileDevice::ExeOther);
        const QString program = QDir(folder.path()).filePath(name);
        QFile::copy(QStringLiteral(VONARI_FAKE_SERVER), program);
        if (asNobody) {
            process.setChildProcessModifier([] {
                if (setgid(kNobodyGroup) != 0 || setuid(kNobody) != 0)
                    _exit(1);
            });
        }
        process.start(program, {ipv6 ? QStringLiteral("--listen6") : QStringLiteral("--listen"),
                                 QStringLiteral("0")});
        if (!process.waitForStarted(5000))
            return;
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("listening "))
            port = line.mid(10).toInt();
    }
    ~PortHolder()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    int pid() const { return int(process.processId()); }

    QTemporaryDir folder;
    QProcess process;
    int port = 0;
};

} // namespace Vonari
