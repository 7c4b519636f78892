/*
 * Starts the display log on a simulated machine with two displays and checks the single file it
 * leaves. LOCALAPPDATA points at a temporary folder while the log starts; afterwards the file is
 * read back and each line is compared with its expected text and with the same line on the error
 * stream. The displays and the console capture must be in place before the start, since the
 * expected lines describe the desktop found at that moment.
 */
#include "program/DisplayLogStart.h"

#include "program/CrashHandler.h"
#include "support/LogCapture.h"

#include <sim/Displays.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

// Points LOCALAPPDATA at the folder for one test.
class LocalAppData
{
public:
    explicit LocalAppData(const QString& folder)
        : saved_(qgetenv("LOCALAPPDATA")), wasSet_(qEnvironmentVariableIsSet("LOCALAPPDATA"))
    {
        qputenv("LOCALAPPDATA", folder.toUtf8());
    }
    ~LocalAppData()
    {
        if (wasSet_)
            qputenv("LOCALAPPDATA", saved_);
        else
            qunsetenv("LOCALAPPDATA");
    }

    LocalAppData(const LocalAppData&) = delete;
    LocalAppData& operator=(const LocalAppData&) = delete;

private:
    const QByteArray saved_;
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so this flag
    // tells the destructor whether to restore or to unset.
    const bool wasSet_;
};

// In this process, since a test sets up the simulated machine of its own process only.
TEST(DisplayLogStart, TheRunsLogHoldsItsStartAndTheDisplaysAtStartup)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    enableDpiAwareness();
    sim::Display primary;
    primary.primary = true;
    sim::addDisplay(primary);
    sim::Display beside;
    // Starts where the 1920 wide primary ends; its 144 dpi against the base of 96 gives the 150%
    // expected below.
    beside.x = 1920;
    beside.width = 2560;
    beside.height = 1440;
    beside.dpi = 144;
    sim::addDisplay(beside);
    LogCapture console;
    {
        LocalAppData data(folder.path());
        startDisplayLog();
    }

    const QDir logs(folder.filePath(QStringLiteral("Brevane Link/logs")));
    const QStringList files = logs.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^display-\\d{8}-\\d{6}-%1\\.log$").arg(pid))
                    .match(files[0])
                    .hasMatch())
        << files[0].toStdString();
    QFile file(logs.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));

    const std::vector<std::string> texts = {
        "diag      display log started; pid " + pid.toStdString(),
        "diag      desktop at startup: 2 displays, extended",
        "diag        \\\\.\\DISPLAY1    1920x1080 at 0,0 dpi=96 (100%) primary  [Generic PnP "
        "Monitor]",
        "diag        \\\\.\\DISPLAY2    2560x1440 at 1920,0 dpi=144 (150%)  [Generic PnP Monitor]",
    };
    // Without the final "\r\n" the split yields no empty last element. The earlier lines still end
    // in '\r', which the loop chops: with four lines, indexes 0 to 2 lose a byte and index 3 does
    // not.
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    ASSERT_EQ(size_t(lines.size()), texts.size()) << bytes.toStdString();
    for (size_t i = 0; i < texts.size(); ++i) {
        const QByteArray line = i + 1 < texts.size() ? lines[qsizetype(i)].chopped(1)
                                                     : lines[qsizetype(i)];
        EXPECT_EQ(line.mid(10, 2), "] ") << line.toStdString();
        EXPECT_EQ(line.mid(12).toStdString(), texts[i]);
        EXPECT_EQ(console.lines(LogStream::error).at(i), line.toStdString());
    }
}

} // namespace
} // namespace Vonari
