#include "Driver.h"
#include "support/LogCapture.h"
#include "support/MemoryLinkListener.h"
#include "support/UdpPort.h"
#include "support/WaitUntil.h"
#include "windows/DisplayMachines.h"
#include "windows/UserDataFolder.h"

#include "core/Server.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "program/Beacon.h"
#include "program/PlatformServices.h"
#include "program/TrayIpc.h"

#include <ntstatus.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>
#include <sim/Windows.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The tray's display lines end to end: a local server of the test plays the tray over the
// server's real line protocol, and the server's real display policy plugs the driver's monitor
// in, hosted by the simulated machine. After each line the desktop, the monitor's modes and the
// state the tray is told agree; the server's stop gives the user's desktop back.

namespace Vonari {
namespace {

using namespace std::chrono_literals;

constexpr int kTrayPatienceMs = 60000;
constexpr uint16_t kPort = 5909;
// As the policy's own tests run the machine's clock; the thread sanitizer makes the real time
// a reconcile takes many times longer.
#if defined(__SANITIZE_THREAD__)
constexpr double kTrayClockFactor = 5.0;
#else
constexpr double kTrayClockFactor = 25.0;
#endif

QString trayName()
{
    return QStringLiteral("VonariDisplayTray%1").arg(getpid());
}

// One "DISPLAY" line and what it asks for.
struct DisplayLine
{
    const char* what;
    int width;
    int height;
    bool hidpi;
    bool mirror;
    int scale;
    uint64_t requestId;

    // Enabled, the size, density, mirror, scale and the request id, as the tray words them.
    QByteArray line() const
    {
        const std::vector<uint64_t> fields = {1, uint64_t(width), uint64_t(height), hidpi,
                                              mirror, uint64_t(scale), requestId};
        QByteArray text = "DISPLAY";
        for (const uint64_t field : fields)
            text += ' ' + QByteArray::number(qulonglong(field));
        return text + '\n';
    }
    int backingWidth() const { return hidpi ? width * 2 : width; }
    int backingHeight() const { return hidpi ? height * 2 : height; }
};

// The fields of a "DISPLAY_STATE" line the tray reads back: enabled, logical size, density,
// mirror, scale, request id and settled.
using StateFields = std::tuple<int, int, int, int, int, int, uint64_t, int>;

StateFields stateFieldsOf(const QStringList& f)
{
    return {f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt(), f[8].toInt(),
            f[11].toULongLong(), f[12].toInt()};
}

// Where each display sits and at what size and scale.
std::vector<std::tuple<std::u16string, bool, bool, LONG, LONG, DWORD, DWORD, UINT>> places()
{
    std::vector<std::tuple<std::u16string, bool, bool, LONG, LONG, DWORD, DWORD, UINT>> all;
    for (const sim::Display& d : sim::displays())
        all.emplace_back(d.deviceName, d.attached, d.primary, d.x, d.y, d.width, d.height, d.dpi);
    return all;
}

std::optional<sim::Display> virtualOnMachine()
{
    for (const sim::Display& display : sim::displays())
        if (display.adapterLuid != kGpuLuid)
            return display;
    return std::nullopt;
}

class WinDisplayTray : public testing::Test
{
protected:
    WinDisplayTray()
    {
        sim::setClockFactor(kTrayClockFactor);
        sim::deliverDisplayChanges(sim::DisplayChangeDelivery::InsideTheCall);
        sim::holdSwapChains();
        sim::Display laptop = panel();
        laptop.dpi = 144; // 150 %
        sim::addDisplay(laptop);
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        EXPECT_EQ(started.status, STATUS_SUCCESS);
        instanceId = started.instanceId;
        // The display is the tray's to ask for without a client.
        settings.display.standalone = true;
        ServerPlatform platform = platformServices(Clock::steady());
        platform.createCapture = [](const SharedCaptureTarget&) {
            return std::make_unique<TestPatternCapture>(64, 48, Clock::steady());
        };
        server = std::make_unique<Server>(platform, settings, lanes, kPort, Clock::steady());
        server->addListener(new MemoryLinkListener);
    }

    ~WinDisplayTray() override
    {
        // The tray going away would end this process.
        if (ipcSocket != nullptr) {
            QObject::disconnect(ipcSocket, nullptr, nullptr, nullptr);
            delete ipcSocket;
            ipcSocket = nullptr;
        }
        server.reset();
    }

    void attach()
    {
        ASSERT_TRUE(tray.listen(trayName()));
        ASSERT_TRUE(server->start());
        connectToTray(trayName(), 0ms);
        ASSERT_TRUE(trayConnected());
        ASSERT_TRUE(tray.waitForNewConnection(kTrayPatienceMs));
        trayEnd = tray.nextPendingConnection();
        ASSERT_NE(trayEnd, nullptr);
        attachTray({server.get(), nullptr, &beacon, kPort}, false);
    }

    // The fields of the settled "DISPLAY_STATE" line for the request; none when it does not
    // come in time.
    std::optional<QStringList> settledStateFor(uint64_t requestId)
    {
        std::optional<QStringList> settled;
        serveUntil(
            [&] {
                while (trayEnd->canReadLine()) {
                    const QString line = QString::fromUtf8(trayEnd->readLine()).trimmed();
                    const QStringList fields = line.split(QLatin1Char(' '));
                    if (fields.size() <= 12 || fields[0] != QLatin1String("DISPLAY_STATE"))
                        continue;
                    if (fields[11].toULongLong() != requestId)
                        otherIds.push_back(fields[11].toULongLong());
                    else if (fields[12] == QLatin1String("1"))
                        settled = fields;
                }
                return settled.has_value();
            },
            kTrayPatienceMs);
        return settled;
    }

    std::u16string instanceId;
    const UserDataFolder folder;
    ServerSettings settings;
    LaneServer lanes{Clock::steady()};
    std::unique_ptr<Server> server;
    QLocalServer tray;
    QLocalSocket* trayEnd = nullptr; // the tray's
    // The request ids of state lines that came while another request was awaited.
    std::vector<uint64_t> otherIds;
    Beacon beacon{kPort, BeaconNetwork{unusedUdpPort(), 1h, [] { return QString(); },
                                       [] { return QList<QHostAddress>{QHostAddress::LocalHost}; }},
                  Clock::steady()};
};

TEST_F(WinDisplayTray, EachDisplayLineReachesThePolicyAndTheDesktopModesAndStateAgree)
{
    const auto before = places();
    const LogCapture console;
    attach();
    const DisplayLine lines[] = {
        {"a mirror", 1584, 1184, false, true, 150, 31},
        {"an extended display", 1584, 1184, false, false, 150, 32},
        {"another resolution", 1280, 800, false, false, 125, 33},
        {"the other orientation", 1184, 1584, false, false, 100, 34},
        {"high density", 1584, 1184, true, false, 150, 35},
        {"high density in the other orientation", 1184, 1584, true, false, 150, 36},
    };
    for (const DisplayLine& asked : lines) {
        SCOPED_TRACE(asked.what);
        trayEnd->write(asked.line());
        trayEnd->flush();
        const std::optional<QStringList> state = settledStateFor(asked.requestId);
        ASSERT_TRUE(state.has_value()) << console.output();
        EXPECT_EQ(stateFieldsOf(*state),
                  StateFields(1, asked.width, asked.height, asked.hidpi ? 1 : 0,
                              asked.mirror ? 1 : 0, asked.scale, asked.requestId, 1));

        // The desktop shows the monitor at its backing size, mirroring the panel or beside it.
        const std::optional<sim::Display> shown = virtualOnMachine();
        ASSERT_TRUE(shown.has_value());
        EXPECT_TRUE(shown->attached);
        EXPECT_EQ(std::pair(shown->width, shown->height),
                  std::pair(DWORD(asked.backingWidth()), DWORD(asked.backingHeight())));
        EXPECT_EQ(shown->x == 0 && shown->y == 0, asked.mirror);

        // The driver's monitor prefers that size and lists it.
        EXPECT_EQ(std::pair(shown->preferredWidth, shown->preferredHeight),
                  std::pair(DWORD(asked.backingWidth()), DWORD(asked.backingHeight())));
        EXPECT_NE(std::ranges::count(shown->listedSizes,
                                     std::pair(DWORD(asked.backingWidth()),
                                               DWORD(asked.backingHeight()))),
                  0);
    }
    EXPECT_TRUE(otherIds.empty()) << "each state told under the id of the request behind it";
    const std::vector<sim::MonitorRecord> monitors = sim::monitorsOf(instanceId);
    ASSERT_EQ(monitors.size(), 1u) << "one monitor, told of each new mode";

    server->stop();
    EXPECT_EQ(places(), before);
    EXPECT_TRUE(sim::monitorsOf(instanceId).back().departed);
    EXPECT_FALSE(folder.read("display-scale.txt").has_value());
    EXPECT_TRUE(sim::openWindows().empty());
}

} // namespace
} // namespace Vonari
