/*
 * Each test starts an action on the tray, pumps the event loop with serveUntil until the busy flag
 * or a notice changes, and then compares signals, log lines and notice state. The fixture ties
 * this together: it sets the program folder and the two delays before build(), and passes options
 * to the scriptable server through an environment variable, which has to be set before the action
 * starts the run. A derived fixture swaps in the real server and keeps everything else.
 */
#include "TrayFixture.h"

#include "common/ElevatedRun.h"
#include "support/LogCapture.h"
#include "support/ScopedVariable.h"
#include "support/ServerFolder.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <sim/Elevation.h>
#include <sim/Machine.h>
#include <sim/WindowsVersion.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

// The driver actions run the server program elevated through the shell, with the scriptable
// server (or the real one) in its place: what it is given, the busy flags, the lines, and what
// the tray probes and shows once it has ended. The real server stages the USB driver package in
// a machine of its own, so only its exit code reaches this one.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 20ms;
// Tests measure against this delay in both directions: a delayed effect may not come before 400 -
// 50 = 350 ms, and a notice that should stay away is watched for 3 * 400 = 1200 ms.
constexpr auto kSettle = 400ms;

class TrayDriverActionTest : public TrayFixture
{
protected:
    explicit TrayDriverActionTest(const QString& program = QStringLiteral(VONARI_FAKE_SERVER))
        : folder(program)
    {
        // The environment is filled in before build(), so the tray is created with this folder and
        // these short delays.
        environment.programFolder = folder.path();
        environment.driverPollInterval = kPoll;
        environment.afterInstallDelay = kSettle;
        build();
    }

    // The scriptable server's options for the runs from now on.
    void script(const QString& options)
    {
        // emplace destroys the previous ScopedVariable before it constructs the next, so repeated
        // calls replace the override and do not nest.
        scriptVariable.emplace("VONARI_FAKE_SCRIPT", options.toStdString());
    }

    QString argumentsFile() const { return QDir(folder.path()).filePath(QStringLiteral("args")); }

    // Reads back what the server was given, one argument per line. A missing file gives an empty
    // list, and an empty argument would be dropped along with the trailing newline.
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ServerFolder folder;
    std::optional<ScopedVariable> scriptVariable;
};

TEST_F(TrayDriverActionTest, EachActionRunsTheServerWithItsParametersAndLogsItsEnd)
{
    const QString packages = folder.path() + QStringLiteral("/driver/");
    // Member pointers let one loop body drive all three actions; each row pairs an action with its
    // own busy flag and signal.
    const struct
    {
        const char* name;
        void (Tray::*action)();
        bool (Tray::*busy)() const;
        void (Tray::*busyChanged)();
        QStringList parameters;
        std::string exitLine;
    } rows[] = {
        {"display install", &Tray::installDisplayDriver, &Tray::displayInstalling,
         &Tray::displayInstallingChanged,
         {QStringLiteral("--install-driver"), packages + QStringLiteral("VonariIdd.inf")},
         "[Tray] display driver install exited 4"},
        {"USB install", &Tray::installUsbDriver, &Tray::usbInstalling,
         &Tray::usbInstallingChanged,
         {QStringLiteral("--install-usb-driver"), packages + QStringLiteral("VonariAoa.inf")},
         "[Tray] USB driver install exited 4"},
        {"display repair", &Tray::repairDisplayDriver, &Tray::displayRepairing,
         &Tray::displayRepairingChanged, {QStringLiteral("--repair-driver")},
         "[Tray] display driver repair exited 4"},
    };
    // The exit code 4 has to turn up in each expected log line, which shows that the line carries
    // the code of the run.
    script(QStringLiteral("--args-to \"%1\" --exit 4").arg(argumentsFile()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the removal, a run that wrote nothing would be compared with the arguments of
        // the row before.
        QFile::remove(argumentsFile());
        const LogCapture log;
        SignalCount busyChanges(*tray, row.busyChanged);
        (tray.get()->*row.action)();
        // The flag has to be up as soon as the action returns, before the event loop has run.
        EXPECT_TRUE((tray.get()->*row.busy)());
        ASSERT_TRUE(serveUntil([&] { return !(tray.get()->*row.busy)(); }));
        EXPECT_EQ(arguments(), row.parameters);
        // One change when the run starts and one when it ends.
        EXPECT_EQ(busyChanges.count, 2);
        EXPECT_TRUE(log.hasLine(row.exitLine));
        // The run object may outlive the busy flag for a moment, so its removal is waited for.
        EXPECT_TRUE(serveUntil([&] { return tray->findChildren<ElevatedRun*>().isEmpty(); }));
    }
}

TEST_F(TrayDriverActionTest, AUsbInstallShowsTheNoticeUnlessTheDeviceReportsInTime)
{
    const QString command =
        QStringLiteral("pnputil /add-driver \"%1/driver/VonariAoa.inf\" /install")
            .arg(folder.path());
    // When the device reports in good health: the answer to the query after the exit may repeat
    // a report that came before the exit was seen, and changes nothing then.
    enum Reports { None, AfterExit, BeforeAndAfterExit };
    const struct
    {
        const char* name;
        const char* exitCode;
        Reports reports;
        bool noticeShown;
        bool noticeFailed;
        QString noticeCommand;
    } rows[] = {
        {"exit 0, the device reports", "0", AfterExit, false, false, QString()},
        {"exit 0, the device reported before the exit", "0", BeforeAndAfterExit, false, false,
         QString()},
        {"exit 0, no report", "0", None, true, false, QString()},
        {"exit 1", "1", None, true, true, command},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        script(QStringLiteral("--exit %1").arg(QLatin1String(row.exitCode)));
        SignalCount queries(*tray, &Tray::reqUsbQuery);
        tray->installUsbDriver();
        // Sent before serveUntil first pumps events, so the report arrives while the install still
        // counts as running.
        if (row.reports == BeforeAndAfterExit)
            tray->setUsbState(7, 0, false, QStringLiteral("ready"));
        // The query serves as the sign that the tray has seen the exit; it is expected after a
        // failed run too.
        ASSERT_TRUE(serveUntil([&] { return queries.count == 1; }));
        QElapsedTimer sinceExit;
        sinceExit.start();
        if (row.reports != None)
            tray->setUsbState(7, 0, false, QStringLiteral("ready"));
        // The result is ignored on purpose: in the rows without a notice this wait has to run out,
        // which shows that none came late.
        serveUntil([&] { return tray->usbNoticeShow(); }, int(kSettle.count()) * 3);
        EXPECT_EQ(tray->usbNoticeShow(), row.noticeShown);
        // Only the notice after exit 0 waits for the settle delay. The clock starts once the test
        // has seen the query, slightly after the tray's own wait began, hence the margin of 50 ms.
        if (row.noticeShown && !row.noticeFailed) {
            EXPECT_GE(sinceExit.elapsed(), kSettle.count() - 50);
        }
        EXPECT_EQ(tray->usbNoticeFailed(), row.noticeFailed);
        EXPECT_EQ(tray->usbNoticeCommand(), row.noticeCommand);
        EXPECT_FALSE(tray->usbInstallSucceeded());
    }
}

TEST_F(TrayDriverActionTest, ARefusedPromptLeavesNothingRunning)
{
    // The tray may own other timers, so the count is compared with its earlier value, not with
    // zero.
    const int timersBefore = int(tray->findChildren<QTimer*>().size());
    sim::refuseNextElevation();
    const LogCapture log;
    SignalCount busyChanges(*tray, &Tray::usbInstallingChanged);
    tray->installUsbDriver();
    EXPECT_FALSE(tray->usbInstalling());
    // Both changes happen inside the call, as no events are served in between: the flag goes up
    // and comes straight down again.
    EXPECT_EQ(busyChanges.count, 2);
    // The whole output is compared, so an additional exit line would fail the test.
    EXPECT_EQ(log.lines(LogStream::output),
              std::vector<std::string>{"[Tray] USB driver install was not started"});
    EXPECT_TRUE(tray->findChildren<ElevatedRun*>().isEmpty());
    EXPECT_EQ(int(tray->findChildren<QTimer*>().size()), timersBefore);
}

TEST_F(TrayDriverActionTest, OneRunOfEachActionAtATime)
{
    const QString record = QDir(folder.path()).filePath(QStringLiteral("record"));
    script(QStringLiteral("--record \"%1\" --exit 0 --after 300").arg(record));
    tray->installUsbDriver();
    tray->installUsbDriver();
    tray->installDisplayDriver();
    // Three calls give two runs: the repeated USB install is ignored, while the display install
    // runs alongside the first.
    EXPECT_EQ(tray->findChildren<ElevatedRun*>().size(), 2);
    ASSERT_TRUE(serveUntil([&] { return !tray->usbInstalling() && !tray->displayInstalling(); }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each started server adds one "start" line, so a third process would show here even if it had
    // left no run object.
    EXPECT_EQ(file.readAll(), QByteArray("start\nstart\n"));
}

TEST_F(TrayDriverActionTest, TheDisplayDriverIsProbedLaterAfterAnInstallAndAtOnceAfterARepair)
{
    script(QStringLiteral("--exit 0"));
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "repair" : "install");
        sim::reset();
        build();
        // Taken before the simulated machine changes, so a different value later can only come
        // from a new probe.
        const int before = tray->displaySupport();
        // The driver is built for x64 alone.
        sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM64);
        SignalCount supportChanges(*tray, &Tray::displaySupportChanged);
        if (repair)
            tray->repairDisplayDriver();
        else
            tray->installDisplayDriver();
        ASSERT_TRUE(serveUntil(
            [&] { return !tray->displayRepairing() && !tray->displayInstalling(); }));
        QElapsedTimer sinceExit;
        sinceExit.start();
        if (!repair) {
            // At the exit of an install the old value still stands; the new one may appear only
            // after the settle delay.
            EXPECT_EQ(tray->displaySupport(), before);
            ASSERT_TRUE(serveUntil([&] { return supportChanges.count == 1; }));
            EXPECT_GE(sinceExit.elapsed(), kSettle.count() - 50);
        }
        // A repair gets no further wait: its probe must already have signalled when the busy flag
        // is seen down.
        EXPECT_EQ(supportChanges.count, 1);
        EXPECT_NE(tray->displaySupport(), before);
    }
}

class TrayDriverActionRealServerTest : public TrayDriverActionTest
{
protected:
    // TEST_F needs a fixture that is default constructible, so the program is chosen here and
    // handed to the base.
    TrayDriverActionRealServerTest()
        : TrayDriverActionTest(QStringLiteral(VONARI_SERVER_PROGRAM))
    {
    }
};

TEST_F(TrayDriverActionRealServerTest, TheServersUsbInstallEndsInTheNoticeItCalledFor)
{
    const LogCapture log;
    // The folder holds no driver package yet, so the server exits with 1 and the notice offers the
    // command to run by hand.
    tray->installUsbDriver();
    ASSERT_TRUE(serveUntil([&] { return tray->usbNoticeShow(); }));
    EXPECT_TRUE(tray->usbNoticeFailed());
    EXPECT_EQ(tray->usbNoticeCommand(), tray->usbDriverInstallCommand());
    EXPECT_TRUE(log.hasLine("[Tray] USB driver install exited 1"));

    // Without dismissing the first notice, the next wait for usbNoticeShow() would end at once on
    // the old one.
    tray->dismissUsbNotice();
    QDir(folder.path()).mkpath(QStringLiteral("driver"));
    QFile package(QDir(folder.path()).filePath(QStringLiteral("driver/VonariAoa.inf")));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("[Version]\n");
    package.close();
    tray->installUsbDriver();
    ASSERT_TRUE(serveUntil([&] { return tray->usbNoticeShow(); }));
    // No device reports here, so exit 0 still ends in a notice, this time without the failed state
    // or a command.
    EXPECT_FALSE(tray->usbNoticeFailed());
    EXPECT_TRUE(tray->usbNoticeCommand().isEmpty());
    EXPECT_TRUE(log.hasLine("[Tray] USB driver install exited 0"));
}

} // namespace
} // namespace Vonari
