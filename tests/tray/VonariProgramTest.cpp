#include "LogRun.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

TEST(VonariProgram, WritesItsLogIntoTheGivenFolderAndExits)
{
    QTemporaryDir folder;
    QProcess tray;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tray.setProcessEnvironment(environment);
    tray.start(QStringLiteral(VONARI_TRAY_PROGRAM), {"--log-dir=" + folder.path()});
    ASSERT_TRUE(tray.waitForStarted(30000));
    const QString pid = QString::number(tray.processId());
    ASSERT_TRUE(tray.waitForFinished(30000));
    EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray.exitCode(), 0);

    const QStringList logs = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^tray-\d{8}-\d{6}-%1\.log$)").arg(pid))
                    .match(logs[0])
                    .hasMatch())
        << logs[0].toStdString();
    const QString path = QDir(folder.path()).filePath(logs[0]);
    const QStringList lines = linesOfFile(path);
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression first(
        QStringLiteral(R"(^\[ +\d+\.\d{3}\] I diag       log started )"
                       R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d pid=%1 file=%2 stderr=1 verbose=0$)")
            .arg(pid, QRegularExpression::escape(path)));
    EXPECT_TRUE(first.match(lines[0]).hasMatch()) << lines[0].toStdString();
}

} // namespace
} // namespace Vonari
