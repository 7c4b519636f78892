// The tray program's start, as the user meets it: from the process start to its icon in the
// notification area (the first grab that shows its pixels) and to its server reporting itself
// started, against the start and end of a bare Qt Quick program in the same run. On an X
// display of the benchmark's own with a notification area.

#include "support/NotificationAreaGrab.h"
#include "support/NotificationAreaHost.h"
#include "support/XvfbScreen.h"

#include <sim/Machine.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;

// The display, its notification area and the application that grabs it, for the whole run.
struct BenchDesktop
{
    BenchDesktop()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        screen = std::make_unique<Vonari::XvfbScreen>();
        static int argc = 1;
        static char name[] = "TrayStartBench";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        area = std::make_unique<Vonari::NotificationAreaHost>();
    }

    std::unique_ptr<Vonari::XvfbScreen> screen;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<Vonari::NotificationAreaHost> area;
};

BenchDesktop& desktop()
{
    static BenchDesktop instance;
    return instance;
}

// A world of the run's own: sockets, settings, logs and the simulated machine, and a free port.
QProcessEnvironment trayEnvironment(const QTemporaryDir& root)
{
    for (const char* name : {"sockets", "logs", "settings", "machine"})
        QDir(root.path()).mkdir(QString::fromLatin1(name));
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    QSettings(root.filePath(QStringLiteral("settings/Brevane/Brevane Link.conf")),
              QSettings::IniFormat)
        .setValue(QStringLiteral("server/port"), probe.serverPort());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("sockets")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("settings")));
    environment.insert(QString::fromLatin1(sim::kNamespaceVariable),
                       root.filePath(QStringLiteral("machine")));
    return environment;
}

template <typename Condition>
bool serveUntil(const QElapsedTimer& clock, Condition condition)
{
    while (!condition()) {
        if (clock.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void TrayStart(benchmark::State& state)
{
    desktop();
    double iconMs = 0;
    double startedMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        const QTemporaryDir root;
        QProcess tray;
        tray.setProcessEnvironment(trayEnvironment(root));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        tray.start(QStringLiteral(VONARI_TRAY_PROGRAM),
                   {"--log-dir=" + root.filePath(QStringLiteral("logs")), "--engine", "-T"});
        double icon = -1;
        double started = -1;
        // The first display trace follows the server's "STARTED" at once.
        const bool up = serveUntil(clock, [&] {
            output += tray.readAllStandardOutput();
            if (icon < 0 && Vonari::brightPixelsInNotificationArea() > 20)
                icon = double(clock.nsecsElapsed()) / 1e6;
            if (started < 0 && output.contains("origin=engine-start"))
                started = double(clock.nsecsElapsed()) / 1e6;
            return icon >= 0 && started >= 0;
        });
        tray.terminate();
        tray.waitForFinished(kWaitMs);
        if (!up) {
            state.SkipWithError("the tray did not come up");
            return;
        }
        QElapsedTimer bareClock;
        bareClock.start();
        QProcess bare;
        bare.start(QStringLiteral(VONARI_BARE_QUICK_PROGRAM), {});
        bare.waitForFinished(kWaitMs);
        const double bareRun = double(bareClock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(started / 1e3);
        iconMs += icon;
        startedMs += started;
        bareMs += bareRun;
    }
    state.counters["icon_ms"] = benchmark::Counter(iconMs, benchmark::Counter::kAvgIterations);
    state.counters["started_ms"] =
        benchmark::Counter(startedMs, benchmark::Counter::kAvgIterations);
    state.counters["bare_quick_ms"] = benchmark::Counter(bareMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(TrayStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
