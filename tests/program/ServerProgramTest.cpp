#include "program/ServerProcess.h"

#include "support/AbandonedPipe.h"
#include "support/ManualClock.h"
#include "support/VncClient.h"
#include "support/WaitUntil.h"
#include "support/fakeusb/SeededUsbVariables.h"

#include "base/Image.h"
#include "base/WideString.h"
#include "core/TestPatternCapture.h"

#include <sim/Machine.h>
#include <windows.h>

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The server program as its users meet it: started with a command line, serving a real RFB
// client, and ended by a signal, each time in a child process of its own.

namespace Vonari {
namespace {

constexpr int kPatternWidth = 800;
constexpr int kPatternHeight = 600;
// The test pattern's moving checkerboard comes back to its start after this many ticks.
constexpr int kDistinctPatterns = 64;

constexpr char kShuttingDown[] = "\nshutting down...\n";

// A port nobody listens on at the moment.
uint16_t freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, 0))
        return 0;
    return probe.serverPort();
}

QStringList servingArguments(uint16_t port)
{
    return {QStringLiteral("-T"), QStringLiteral("%1x%2").arg(kPatternWidth).arg(kPatternHeight),
            QStringLiteral("-p"), QString::number(port)};
}

// A fingerprint of a picture's colours, whatever the byte layout of its pixels.
class ColourHash
{
public:
    void add(uint8_t r, uint8_t g, uint8_t b)
    {
        for (const uint8_t byte : {r, g, b}) {
            value ^= byte;
            value *= 0x100000001B3ull;
        }
    }
    uint64_t result() const { return value; }

private:
    uint64_t value = 0xCBF29CE484222325ull;
};

// Every picture the server's test pattern can show at that size.
std::vector<uint64_t> testPatternHashes()
{
    ManualClock clock;
    TestPatternCapture capture(kPatternWidth, kPatternHeight, clock);
    EXPECT_TRUE(capture.start());
    std::vector<uint64_t> hashes;
    Image frame;
    for (int tick = 0; tick < kDistinctPatterns; ++tick) {
        EXPECT_TRUE(capture.copyFrame(frame));
        ColourHash hash;
        for (int y = 0; y < frame.height; ++y) {
            const uint8_t* pixel = frame.data() + size_t(y) * frame.stride();
            // The frame format: blue, green, red, padding.
            for (int x = 0; x < frame.width; ++x, pixel += 4)
                hash.add(pixel[2], pixel[1], pixel[0]);
        }
        hashes.push_back(hash.result());
        clock.advance(TestPatternCapture::kTickNs);
        capture.grab();
    }
    return hashes;
}

// libvncclient's framebuffer for 8 bits a sample, 3 samples and 4 bytes a pixel: red, green,
// blue, padding.
uint64_t decodedHash(const VncClient& client)
{
    ColourHash hash;
    const uint8_t* pixel = client.frameBuffer();
    for (int i = 0; i < client.width() * client.height(); ++i, pixel += 4)
        hash.add(pixel[0], pixel[1], pixel[2]);
    return hash.result();
}

// Sends the signals while the process cannot act on them, so that both are pending when it
// resumes: two stop requests that a shutdown cannot outrun.
void signalWhileStopped(ServerProcess& server, std::initializer_list<int> numbers)
{
    server.signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return server.isStopped(); }, ServerProcess::kPatienceMs));
    for (const int number : numbers)
        server.signal(number);
    server.signal(SIGCONT);
}

TEST(ServerProgram, ServesTheTestPatternToAnRfbClientAndStopsCleanlyOnSigterm)
{
    const std::vector<uint64_t> patterns = testPatternHashes();
    const uint16_t port = freePort();
    ASSERT_NE(port, 0);
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(port)));
    ASSERT_TRUE(server.waitForOutput("started server ")) << server.output().constData()
                                                         << server.errors().constData();
    EXPECT_TRUE(server.output().contains("==================================================\n"
                                         "  Vonari server v26.8.14\n"
                                         "  https://brevane.com\n"
                                         "==================================================\n"))
        << server.output().constData();

    VncClient client(port);
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.width(), kPatternWidth);
    EXPECT_EQ(client.height(), kPatternHeight);
    // Updates arrive as the pattern moves; one of them completes a whole picture.
    const bool decoded = waitUntil(
        [&] {
            return client.handleMessage(100)
                && std::find(patterns.begin(), patterns.end(), decodedHash(client))
                != patterns.end();
        },
        ServerProcess::kPatienceMs);
    EXPECT_TRUE(decoded);

    // The client stays connected: stopping must end its session too.
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    EXPECT_TRUE(server.output().contains(kShuttingDown)) << server.output().constData();
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

// A test pattern size no frame can carry is an unusable value like any other: the default
// pattern is served, rather than a width wrapped to 16 bits or an allocation that ends the
// process, and the start says so.
struct OversizedPattern
{
    const char* name;
    const char* value;
};

const OversizedPattern kOversizedPatterns[] = {
    {"TooLargeToAllocate", "100000x100000"},
    {"WidthThatWouldWrapToSixteenBits", "70000x4"},
};

void PrintTo(const OversizedPattern& pattern, std::ostream* out)
{
    *out << pattern.value;
}

class ServerProgramOversizedPattern : public testing::TestWithParam<OversizedPattern>
{
};

TEST_P(ServerProgramOversizedPattern, ServesTheDefaultPatternAndSaysSo)
{
    const uint16_t port = freePort();
    ASSERT_NE(port, 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("-T"), QString::fromLatin1(GetParam().value),
                              QStringLiteral("-p"), QString::number(port)}));
    ASSERT_TRUE(server.waitForOutput("started server ")) << server.output().constData()
                                                         << server.errors().constData();
    EXPECT_TRUE(server.errors().contains(QByteArray("Invalid test pattern size: ")
                                         + GetParam().value
                                         + " (each side must be 1-16384), using 800x600\n"))
        << server.errors().constData();

    VncClient client(port);
    ASSERT_TRUE(client.connect());
    EXPECT_EQ(client.width(), kPatternWidth);
    EXPECT_EQ(client.height(), kPatternHeight);

    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
}

INSTANTIATE_TEST_SUITE_P(Values, ServerProgramOversizedPattern,
                         testing::ValuesIn(kOversizedPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// How a console user asks the server to stop: Ctrl+C, Ctrl+Break (which another process sends)
// and closing the console, a hang-up of the terminal here.
struct StopRequest
{
    const char* name;
    int signal;
};

class ServerProgramStop : public testing::TestWithParam<StopRequest>
{
};

// Asked for the cable too, the server serves over TCP beside it, and however it is asked to
// stop, it stops the server, the cable's listener with it, before it ends.
TEST_P(ServerProgramStop, WithUsbAskedForServesOverTcpBesideTheCableAndStopsInOrder)
{
    ServerProcess server;
    seedUsbBus(server);
    ASSERT_TRUE(server.start(servingArguments(freePort()) << QStringLiteral("--usb")));
    ASSERT_TRUE(server.waitForOutput("started server "));
    EXPECT_TRUE(server.output().contains("\n  Vonari server v26.8.14 [TCP+USB]\n"))
        << server.output().constData();
    EXPECT_TRUE(server.output().contains("[usb] listening for USB accessory connections\n"))
        << server.output().constData();
    server.signal(GetParam().signal);
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    const QByteArray& output = server.output();
    const qsizetype shuttingDown = output.indexOf(kShuttingDown);
    const qsizetype usbStopped = output.indexOf("[usb] state: disabled\n");
    const qsizetype serverStopped = output.indexOf("stopped server\n");
    EXPECT_NE(shuttingDown, -1) << output.constData();
    EXPECT_LT(shuttingDown, usbStopped) << output.constData();
    EXPECT_LT(usbStopped, serverStopped) << output.constData();
    EXPECT_TRUE(output.endsWith("done!\n")) << output.constData();
}

const StopRequest kStopRequests[] = {
    {"CtrlC", SIGINT},
    {"CtrlBreak", SIGTERM},
    {"ConsoleClosed", SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Requests, ServerProgramStop, testing::ValuesIn(kStopRequests),
                         [](const testing::TestParamInfo<StopRequest>& info) {
                             return std::string(info.param.name);
                         });

TEST(ServerProgram, ASecondStopRequestDuringTheShutdownForcesExitCodeOne)
{
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(freePort())));
    ASSERT_TRUE(server.waitForOutput("started server "));
    signalWhileStopped(server, {SIGTERM, SIGINT});
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.output().endsWith("\nforce quit (second ctrl+c)!\n"))
        << server.output().constData();
    EXPECT_FALSE(server.output().contains("done!"));
}

// A pipe for the server's standard output that this test reads until it stops reading, as a
// tray that hangs does, and then fills, so that the server's next line there blocks.
class AbandonedOutput
{
public:
    // Its read end, this test's alone, never blocks.
    AbandonedOutput()
    {
        opened = pipe2(ends, O_CLOEXEC) == 0 && fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0;
    }
    ~AbandonedOutput()
    {
        for (const int descriptor : ends)
            if (descriptor >= 0)
                close(descriptor);
    }

    AbandonedOutput(const AbandonedOutput&) = delete;
    AbandonedOutput& operator=(const AbandonedOutput&) = delete;

    bool isOpen() const { return opened; }
    int writeEnd() const { return ends[1]; }

    // Reads until the text has come; false when the time ran out first.
    bool waitFor(const QByteArray& wanted)
    {
        return waitUntil(
            [&] {
                char chunk[4096];
                for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
                    text.append(chunk, got);
                return text.contains(wanted);
            },
            ServerProcess::kPatienceMs);
    }

    bool fill() { return fillPipe(ends[1]); }

private:
    int ends[2] = {-1, -1};
    bool opened = false;
    QByteArray text;
};

// The watchdog's clock, the machine's, runs fast enough that its 20 seconds pass in a fifth of
// a second; the orderly shutdown never gets past its first line.
TEST(ServerProgram, TheWatchdogEndsAShutdownThatAStandardOutputNobodyReadsHoldsUp)
{
    AbandonedOutput output;
    ASSERT_TRUE(output.isOpen());
    sim::setClockFactor(100);
    ServerProcess server;
    server.setStandardOutput(output.writeEnd());
    ASSERT_TRUE(server.start(servingArguments(freePort())));
    ASSERT_TRUE(output.waitFor("started server ")) << server.errors().constData();
    ASSERT_TRUE(output.fill());
    server.signal(SIGINT);
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.errors().endsWith("\nshutdown taking too long so forcing exit!\n"))
        << server.errors().constData();
}

TEST(ServerProgram, UnderTheTrayCtrlCIsLeftToTheTray)
{
    ServerProcess server;
    QStringList arguments = servingArguments(freePort());
    arguments << QStringLiteral("--ipc") << QStringLiteral("VonariTestNoTray%1").arg(getpid());
    ASSERT_TRUE(server.start(arguments));
    ASSERT_TRUE(server.waitForOutput("started server "));
    // Were SIGINT a stop request, the pair would force the exit.
    signalWhileStopped(server, {SIGINT, SIGTERM});
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

TEST(ServerProgram, APortAlreadyTakenIsAPortConflictAndExitCodeOne)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const uint16_t port = holder.serverPort();
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(port)));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.errors().contains("cannot start listener: ")) << server.errors().constData();
    EXPECT_TRUE(server.errors().endsWith("failed to start server\n")) << server.errors().constData();
    // Without a tray the line meant for it is logged as dropped.
    EXPECT_TRUE(server.output().contains(
        QByteArray("[host] IPC not connected, dropping: PORT_CONFLICT ") + QByteArray::number(port)
        + '\n'))
        << server.output().constData();
    EXPECT_FALSE(server.output().contains("shutting down"));
}

// A tuning or diagnostics variable of the environment with a value the server cannot use ends
// the start with its line, before anything serves: a port already taken would end it later.
TEST(ServerProgram, ABadEnvironmentValueEndsTheStartWithItsLine)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    struct BadValue
    {
        const char* variable;
        const char* value;
        const char* line;
    };
    const BadValue cases[] = {
        {"VO_QUEUE_US", "fast", "Invalid VO_QUEUE_US: fast (must be 1-10000000 microseconds)\n"},
        {"VO_QUEUE_US", "0", "Invalid VO_QUEUE_US: 0 (must be 1-10000000 microseconds)\n"},
        {"VO_STAGE_STRIDE", "0", "Invalid VO_STAGE_STRIDE: 0 (must be 1-4294967295)\n"},
        {"VO_STAGE_FROM", "-3", "Invalid VO_STAGE_FROM: -3 (must be 0-4294967295)\n"},
    };
    for (const BadValue& bad : cases) {
        SCOPED_TRACE(bad.variable + std::string("=") + bad.value);
        ServerProcess server;
        server.setVariable(QString::fromLatin1(bad.variable), QString::fromLatin1(bad.value));
        ASSERT_TRUE(server.start(servingArguments(holder.serverPort())));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_TRUE(server.errors().endsWith(bad.line)) << server.errors().constData();
        EXPECT_FALSE(server.output().contains("started server")) << server.output().constData();
    }
}

// Runs that end before serving: help and version, command-line errors and the one-shot
// commands, some of whose parts this build does not carry, on an empty machine and bus.
struct EarlyEnd
{
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* standardOutput; // a line it holds, or null
    const char* standardError;  // a line it holds, or null
};

class ServerProgramEarlyEnd : public testing::TestWithParam<EarlyEnd>
{
};

TEST_P(ServerProgramEarlyEnd, EndsWithItsLineAndExitCode)
{
    const EarlyEnd& run = GetParam();
    ServerProcess server;
    // The probe's answers are those of an empty bus, whatever is plugged into this machine.
    seedUsbBus(server);
    ASSERT_TRUE(server.start(run.arguments));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), run.exitCode) << server.errors().constData();
    if (run.standardOutput != nullptr) {
        EXPECT_TRUE(server.output().contains(run.standardOutput)) << server.output().constData();
    }
    if (run.standardError != nullptr) {
        EXPECT_TRUE(server.errors().contains(run.standardError)) << server.errors().constData();
    }
    EXPECT_FALSE(server.output().contains("started server"));
}

const EarlyEnd kEarlyEnds[] = {
    {"Help", {"--help"}, 0, "Usage: ", nullptr},
    {"Version", {"--version"}, 0, "Vonari server 26.8.14\n", nullptr},
    {"UnknownOption", {"--no-such-option"}, 1, nullptr, "Unknown option 'no-such-option'."},
    {"MissingValue", {"-p"}, 1, nullptr, "Missing value after '-p'."},
    {"PortOutOfRange", {"-p", "0"}, 1, nullptr, "Invalid port number: 0\n"},
    {"UnknownCaptureMethod", {"--capture", "mirror"}, 1, nullptr, "--capture: no such backend"},
    {"ColourMatrixOfTwoNumbers", {"-N", "1", "2"}, 1, nullptr, "Color matrix (-N) requires"},
    // The device is made, but there is no package file to install.
    {"InstallDriver", {"--install-driver", "VonariIdd.inf"}, 1, nullptr,
     "cannot install the virtual display driver: 2\n"},
    {"RepairDriver", {"--repair-driver"}, 1, nullptr,
     "there is no virtual display device to restart\n"},
    // Neither a device nor a package is nothing to remove.
    {"UninstallDriver", {"--uninstall-driver", "VonariIdd.inf"}, 0, nullptr, nullptr},
    // The test machine has no USB device that libusb can see.
    {"UsbProbe", {"--usb-probe"}, 0, "verdict\n-------\nNo Android device found on the bus.\n",
     nullptr},
    {"UsbProbeReadOnly", {"--usb-probe-readonly"}, 0,
     "verdict\n-------\nNo Android device found on the bus.\n", nullptr},
    {"InstallUsbDriver", {"--install-usb-driver", "VonariUsb.inf"}, 1, nullptr,
     "[usb] error: no USB driver package at the given path\n"},
    // A package the store never held is nothing to remove.
    {"UninstallUsbDriver", {"--uninstall-usb-driver", "VonariUsb.inf"}, 0, nullptr, nullptr},
    // The driver commands come first whatever the order on the command line.
    {"FirstCommandInItsOrder", {"--stop", "--usb-probe", "--repair-driver"}, 1, nullptr,
     "there is no virtual display device to restart\n"},
};

INSTANTIATE_TEST_SUITE_P(Runs, ServerProgramEarlyEnd, testing::ValuesIn(kEarlyEnds),
                         [](const testing::TestParamInfo<EarlyEnd>& info) {
                             return std::string(info.param.name);
                         });

// Named objects of the test's own, shared with the processes it starts, so that no server of
// an earlier test is seen while the system lets go of its objects.
class OwnNamespace
{
public:
    OwnNamespace() { sim::setNamespaceRoot(folder.path().toStdString()); }

private:
    QTemporaryDir folder;
};

// --stop asks the server of this session to stop through its named event, and waits up to 15
// seconds for it to end (a server that stays is a test of the command alone, on a clock the test
// moves).
TEST(ServerProgram, StopWithoutAServerSaysSoAndSucceeds)
{
    OwnNamespace names;
    ServerProcess stopper;
    ASSERT_TRUE(stopper.start({QStringLiteral("--stop")}));
    ASSERT_TRUE(stopper.waitForExit());
    EXPECT_EQ(stopper.exitCode(), 0) << stopper.errors().constData();
    EXPECT_TRUE(stopper.output().endsWith("no server was running\n"))
        << stopper.output().constData();
}

TEST(ServerProgram, StopEndsARunningServerInOrder)
{
    OwnNamespace names;
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(freePort())));
    ASSERT_TRUE(server.waitForOutput("started server ")) << server.errors().constData();
    ServerProcess stopper;
    ASSERT_TRUE(stopper.start({QStringLiteral("--stop")}));
    ASSERT_TRUE(stopper.waitForExit());
    EXPECT_EQ(stopper.exitCode(), 0) << stopper.errors().constData();
    EXPECT_TRUE(stopper.output().endsWith("stopped\n")) << stopper.output().constData();
    // The stopper returns only once the server has let go of the event, as it does on leaving.
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    EXPECT_TRUE(server.output().contains(kShuttingDown)) << server.output().constData();
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

TEST(ServerProgram, AOneShotCommandStillMakesTheDisplayLogFolder)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--repair-driver")}));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.dataFolder().exists(QStringLiteral("Brevane Link/logs")));
}

// Without arguments, what applies depends on who started the program. Neither run asks for
// the test pattern, and the default simulated machine has no display to capture, so both end
// at the start, after the capture's pauses between its tries, which the child's clock (set
// through its environment) makes short.
constexpr double kFastChildClock = 10'000;

TEST(ServerProgram, WithoutArgumentsAndWithoutATerminalTheProductDefaultsApply)
{
    sim::setClockFactor(kFastChildClock);
    ServerProcess server;
    ASSERT_TRUE(server.start({}));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 1);
    for (const char* line : {"enabled: server-side cursor\n", "enabled: display helper\n",
                             "enabled: 1584x1184 resize cursor\n"})
        EXPECT_TRUE(server.output().contains(line)) << line << '\n' << server.output().constData();
    // The product's own protocol is on and the cursor pipeline off.
    EXPECT_FALSE(server.output().contains("enabled: third-party client compatibility"));
    EXPECT_FALSE(server.output().contains("enabled: cursor\n"));
    EXPECT_TRUE(server.errors().contains("no way to capture this screen\n"))
        << server.errors().constData();
    EXPECT_TRUE(server.errors().contains("failed to start server\n"));
    EXPECT_TRUE(server.dataFolder().exists(QStringLiteral("Brevane Link/logs")));
}

TEST(ServerProgram, WithoutArgumentsFromATerminalTheOptionDefaultsApply)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal to start the program from";
    // Opened without becoming this process's controlling terminal.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    sim::setClockFactor(kFastChildClock);
    ServerProcess server;
    server.setStandardInputTerminal(terminal);
    ASSERT_TRUE(server.start({}));
    ASSERT_TRUE(server.waitForExit());
    close(terminal);
    close(master);
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_TRUE(server.output().contains("enabled: third-party client compatibility\n"))
        << server.output().constData();
    EXPECT_TRUE(server.output().contains("enabled: cursor\n"));
    EXPECT_FALSE(server.output().contains("resize"));
    EXPECT_TRUE(server.errors().contains("no way to capture this screen\n"))
        << server.errors().constData();
}

// The tray's end of the line protocol for a server run as a child process: the local socket it
// names with --ipc, and the one connection the server makes to it.
class ProgramTray
{
public:
    ProgramTray()
    {
        static int count = 0;
        name = QStringLiteral("VonariTestTray%1-%2").arg(getpid()).arg(++count);
        listening = local.listen(name);
    }

    QStringList arguments() const { return {QStringLiteral("--ipc"), name}; }

    bool accept()
    {
        if (!listening || !local.waitForNewConnection(ServerProcess::kPatienceMs))
            return false;
        socket = local.nextPendingConnection();
        return socket != nullptr;
    }

    // The next line without its end; none when the server sent none in time or has gone.
    std::optional<QByteArray> nextLine()
    {
        while (!socket->canReadLine()) {
            if (!socket->waitForReadyRead(ServerProcess::kPatienceMs))
                return std::nullopt;
        }
        QByteArray line = socket->readLine();
        line.chop(1);
        return line;
    }

    void send(const QByteArray& lines)
    {
        socket->write(lines);
        socket->waitForBytesWritten(ServerProcess::kPatienceMs);
    }

    void close() { socket->disconnectFromServer(); }

private:
    QString name;
    QLocalServer local;
    bool listening = false;
    QLocalSocket* socket = nullptr; // owned by local
};

TEST(ServerProgramTray, SetupDirectStartsTheServerAndAgainReportsAPortConflict)
{
    const uint16_t port = freePort();
    ProgramTray tray;
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(port) << tray.arguments()
                                                    << QStringLiteral("--setup-mode")));
    ASSERT_TRUE(tray.accept());
    EXPECT_EQ(tray.nextLine(), "CAP_GRANTED");
    tray.send("SETUP_DIRECT\n");
    const std::optional<QByteArray> started = tray.nextLine();
    ASSERT_TRUE(started);
    const QList<QByteArray> fields = started->split('\t');
    ASSERT_EQ(fields.size(), 6) << started->constData();
    EXPECT_EQ(fields[0], "STARTED");
    EXPECT_EQ(fields[2], QByteArray::number(port));
    EXPECT_TRUE(server.waitForOutput("started server ")) << server.output().constData();

    tray.send("SETUP_DIRECT\n");
    EXPECT_EQ(tray.nextLine(), "PORT_CONFLICT " + QByteArray::number(port));
    tray.send("SETUP_CAP\n");
    EXPECT_EQ(tray.nextLine(), "CAP_GRANTED");
    EXPECT_FALSE(server.waitForExit(0));
    EXPECT_TRUE(server.errors().contains("[host] failed to start server\n"))
        << server.errors().constData();
}

// A start that fails for another cause than the port (here: no screen to capture on the empty
// machine) is no port conflict: the tray learns it from the exit, with no dialog offering to
// close an application that does not exist. At start-up and on the setup's direct start alike.
TEST(ServerProgramTray, AFailedStartThatIsNotOverThePortEndsTheProcessWithoutAPortConflict)
{
    const uint16_t port = freePort();
    const struct
    {
        const char* name;
        QStringList extraArguments;
        QByteArray firstLine;
        const char* errorLine;
    } cases[] = {
        {"at start-up", {}, {}, "failed to start server\n"},
        {"on the direct start", {QStringLiteral("--setup-mode")}, "CAP_GRANTED",
         "[host] failed to start server\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramTray tray;
        ServerProcess server;
        ASSERT_TRUE(server.start(QStringList{QStringLiteral("-p"), QString::number(port)}
                                 << tray.arguments() << c.extraArguments));
        ASSERT_TRUE(tray.accept());
        if (!c.firstLine.isEmpty()) {
            EXPECT_EQ(tray.nextLine(), c.firstLine);
            tray.send("SETUP_DIRECT\n");
        }
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), 1);
        while (const std::optional<QByteArray> line = tray.nextLine())
            EXPECT_FALSE(line->startsWith("PORT_CONFLICT")) << line->constData();
        EXPECT_FALSE(server.output().contains("PORT_CONFLICT")) << server.output().constData();
        EXPECT_TRUE(server.errors().contains("no way to capture this screen\n"))
            << server.errors().constData();
        EXPECT_TRUE(server.errors().contains(c.errorLine)) << server.errors().constData();
    }
}

// A port another program holds is the one start failure the tray hears of as a conflict.
TEST(ServerProgramTray, APortAlreadyTakenReachesTheTrayAsAPortConflict)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    const uint16_t port = holder.serverPort();
    ProgramTray tray;
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(port) << tray.arguments()));
    ASSERT_TRUE(tray.accept());
    EXPECT_EQ(tray.nextLine(), "PORT_CONFLICT " + QByteArray::number(port));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 1);
}

// The cable's listener lives on the thread the server gives its listeners, while the tray's
// socket is the main thread's: a warning of Qt's about a socket used from another thread ends
// the process here.
TEST(ServerProgramTray, StopEndsTheProcessAndTheLinesAfterItAreNotActedOn)
{
    ProgramTray tray;
    ServerProcess server;
    seedUsbBus(server);
    server.setVariable(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
    ASSERT_TRUE(server.start(servingArguments(freePort()) << tray.arguments()
                                                          << QStringLiteral("--usb")));
    ASSERT_TRUE(tray.accept());
    const std::optional<QByteArray> started = tray.nextLine();
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->startsWith("STARTED\t")) << started->constData();
    // Asking for the display's state on the main thread while the cable's statuses come in.
    tray.send("DISPLAY_QUERY\n");
    std::vector<int> usbStates;
    QByteArray usbLines;
    for (;;) {
        const std::optional<QByteArray> line = tray.nextLine();
        ASSERT_TRUE(line) << usbLines.constData();
        if (line->startsWith("DISPLAY_STATE "))
            break;
        ASSERT_TRUE(line->startsWith("USB_STATE ")) << line->constData();
        usbStates.push_back(line->split(' ').at(1).toInt());
        usbLines += *line + '\n';
    }
    // The cable's states only ever move on: the empty bus is searched once started.
    ASSERT_FALSE(usbStates.empty());
    EXPECT_TRUE(std::is_sorted(usbStates.begin(), usbStates.end())) << usbLines.constData();

    tray.send("STOP\nSETUP_CAP\nSETUP_NETWORK\n");
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    EXPECT_FALSE(server.errors().contains("another thread")) << server.errors().constData();
    // The cable's listener reports its stop; nothing answers the lines after "STOP".
    while (const std::optional<QByteArray> line = tray.nextLine())
        EXPECT_TRUE(line->startsWith("USB_STATE ")) << line->constData();
    EXPECT_FALSE(server.output().contains("CAP_GRANTED")) << server.output().constData();
    EXPECT_FALSE(server.output().contains("NETWORK_DONE")) << server.output().constData();
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

TEST(ServerProgramTray, TheTrayClosingItsSocketShutsTheServerDown)
{
    ProgramTray tray;
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(freePort()) << tray.arguments()));
    ASSERT_TRUE(tray.accept());
    ASSERT_TRUE(tray.nextLine());
    tray.close();
    ASSERT_TRUE(server.waitForExit());
    EXPECT_EQ(server.exitCode(), 0) << server.errors().constData();
    EXPECT_TRUE(server.output().contains("[host] tray disconnected, shutting down...\n"))
        << server.output().constData();
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

// The socket's end reaches the server while the stop the tray asked for runs: it joins that
// stop, and the exit code stays the 0 that the tray does not take for a failure to relaunch from.
TEST(ServerProgramTray, TheTrayLeavingDuringTheStopItAskedForLeavesTheExitCodeZero)
{
    ProgramTray tray;
    ServerProcess server;
    ASSERT_TRUE(server.start(servingArguments(freePort()) << tray.arguments()));
    ASSERT_TRUE(tray.accept());
    ASSERT_TRUE(tray.nextLine());
    tray.send("STOP\n");
    tray.close();
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.exitedNormally());
    EXPECT_EQ(server.exitCode(), 0) << server.output().constData();
    EXPECT_FALSE(server.output().contains("force quit")) << server.output().constData();
    EXPECT_TRUE(server.output().endsWith("done!\n")) << server.output().constData();
}

TEST(ServerProgramTray, WithoutATrayListeningTheServerServesAloneAndDropsItsLines)
{
    const QStringList noTray{QStringLiteral("--ipc"),
                             QStringLiteral("VonariTestNobody%1").arg(getpid())};
    ServerProcess serving;
    ASSERT_TRUE(serving.start(servingArguments(freePort()) << noTray));
    ASSERT_TRUE(serving.waitForOutput("started server ")) << serving.errors().constData();
    EXPECT_TRUE(serving.errors().contains("[host] failed connecting to tray\n"))
        << serving.errors().constData();
    EXPECT_FALSE(serving.output().contains("[host] connected to tray IPC"));

    ServerProcess setup;
    ASSERT_TRUE(setup.start(servingArguments(freePort()) << noTray
                                                         << QStringLiteral("--setup-mode")));
    ASSERT_TRUE(setup.waitForOutput("[host] setup mode - waiting for IPC commands\n"))
        << setup.output().constData();
    EXPECT_TRUE(setup.output().contains("[host] IPC not connected, dropping: CAP_GRANTED\n"))
        << setup.output().constData();
    for (ServerProcess* server : {&serving, &setup}) {
        server->signal(SIGTERM);
        ASSERT_TRUE(server->waitForExit());
        EXPECT_EQ(server->exitCode(), 0);
    }
}

} // namespace
} // namespace Vonari
