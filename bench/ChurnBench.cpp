#include "support/BenchFigures.h"
#include "support/ProcessCpu.h"
#include "support/RfbWireClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The server program in a child process, put through rounds of clients that leave at random
// points of the protocol, then a storm of connections that never speak. After each phase its
// threads, descriptors, resident memory and processor time, each beside the same figure taken
// just after it started. A plain program rather than a benchmark case: the phases run once, in
// order, and each prints a line of its own.

namespace Vonari {
namespace {

constexpr uint32_t kSeed = 0x5eed;
constexpr auto kCpuWindow = std::chrono::seconds(2);
constexpr int kStartPatienceMs = 20000;
constexpr auto kStartPoll = std::chrono::milliseconds(50);
// The storm's figures are taken well inside the server's 30 s handshake time-out, which would
// end the connections being measured.
constexpr auto kStormSettleLimit = std::chrono::seconds(15);
constexpr auto kSteadyFor = std::chrono::seconds(1);
constexpr auto kSteadyPoll = std::chrono::milliseconds(100);
constexpr auto kStormRelease = std::chrono::seconds(5);
// The server sends 32-bit pixels until a client asks for others.
constexpr int64_t kServerBytesPerPixel = 4;
constexpr int64_t kSpareDescriptors = 256;

struct Settings
{
    int clients = 50;
    int seconds = 60;
    int settleSeconds = 35;
    int storm = 1000;
    int rounds = 2;
    int width = 800;
    int height = 600;
};

struct CountOption
{
    const char* name;
    int Settings::*field;
};

constexpr CountOption kCountOptions[] = {
    {"--clients", &Settings::clients}, {"--seconds", &Settings::seconds},
    {"--settle", &Settings::settleSeconds}, {"--storm", &Settings::storm},
    {"--rounds", &Settings::rounds},
};

constexpr char kUsage[] = "usage: ChurnBench [--clients K] [--seconds D] [--settle S] "
                          "[--storm N] [--rounds R] [--size WxH]\n";

bool parseCount(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > INT_MAX)
        return false;
    value = int(parsed);
    return true;
}

bool parseSettings(int argc, char** argv, Settings& settings)
{
    if (argc % 2 == 0)
        return false;
    for (int i = 1; i < argc; i += 2) {
        const char* value = argv[i + 1];
        if (std::strcmp(argv[i], "--size") == 0) {
            char rest = 0;
            if (std::sscanf(value, "%dx%d%c", &settings.width, &settings.height, &rest) != 2)
                return false;
            continue;
        }
        const auto* option = std::find_if(
            std::begin(kCountOptions), std::end(kCountOptions),
            [&](const CountOption& o) { return std::strcmp(o.name, argv[i]) == 0; });
        if (option == std::end(kCountOptions) || !parseCount(value, settings.*option->field))
            return false;
    }
    return true;
}

// A port nobody listens on at the moment.
uint16_t freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

// The storm's sockets and the clients' must fit in this process and in the server, which
// inherits the limit.
void raiseDescriptorLimit(int64_t needed)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(needed))
        return;
    limit.rlim_cur = std::min(limit.rlim_max, rlim_t(needed));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < rlim_t(needed))
        std::printf("note: %lld descriptors allowed, the run needs %lld\n",
                    static_cast<long long>(limit.rlim_cur), static_cast<long long>(needed));
}

// The server program with a per-user data folder of its own, killed when this ends. Its output
// goes to a file there: thousands of sessions log more than a pipe holds, and a full pipe would
// stall the server's every log line.
class ServerChild
{
public:
    ServerChild()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LOCALAPPDATA"), localAppData.path());
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(localAppData.filePath(QStringLiteral("out.txt")));
        process.setStandardErrorFile(localAppData.filePath(QStringLiteral("err.txt")));
    }

    ~ServerChild()
    {
        if (running()) {
            process.kill();
            process.waitForFinished(kStartPatienceMs);
        }
    }

    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // True once the server says it is serving.
    bool start(const QStringList& arguments)
    {
        process.start(QStringLiteral(VONARI_SERVER_PROGRAM), arguments);
        if (!process.waitForStarted(kStartPatienceMs))
            return false;
        QFile output(localAppData.filePath(QStringLiteral("out.txt")));
        const auto deadline = BenchClock::now() + std::chrono::milliseconds(kStartPatienceMs);
        while (running() && BenchClock::now() < deadline) {
            if (output.open(QIODevice::ReadOnly) && output.readAll().contains("started server "))
                return true;
            output.close();
            process.waitForFinished(int(kStartPoll.count()));
        }
        return false;
    }

    bool running() const { return process.state() != QProcess::NotRunning; }
    pid_t pid() const { return pid_t(process.processId()); }
    int exitCode() const { return process.exitCode(); }

private:
    QTemporaryDir localAppData;
    QProcess process;
};

// What the kernel shows of a process.
struct Figures
{
    double threads = 0;
    double descriptors = 0;
    double residentMb = 0;
    // Of one core, over kCpuWindow.
    double cpuPercent = 0;
};

std::string procPath(pid_t pid, const char* entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

double entriesIn(pid_t pid, const char* folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(procPath(pid, folder), error);
    return error ? 0 : double(std::distance(entries, std::filesystem::directory_iterator()));
}

double residentMb(pid_t pid)
{
    std::ifstream status(procPath(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return 0;
}

// Takes kCpuWindow; the counts are taken at its end.
Figures measure(pid_t pid)
{
    const double cpuBefore = cpuSecondsOfProcess(pid);
    const auto start = BenchClock::now();
    std::this_thread::sleep_for(kCpuWindow);
    const double seconds = secondsSince(start);
    Figures figures;
    const double cpuSeconds = cpuSecondsOfProcess(pid) - cpuBefore;
    figures.cpuPercent = cpuSeconds / seconds * 100;
    figures.threads = entriesIn(pid, "task");
    figures.descriptors = entriesIn(pid, "fd");
    figures.residentMb = residentMb(pid);
    return figures;
}

std::string ratio(double value, double idle)
{
    char text[16] = " n/a ";
    if (idle > 0)
        std::snprintf(text, sizeof text, "x%.2f", value / idle);
    return text;
}

void printPhase(const char* phase, const Figures& now, const Figures& idle,
                const std::string& notes)
{
    std::printf("%-11s threads %5.0f (%s)  fds %5.0f (%s)  rss %7.1f MB (%s)  cpu %6.1f%% (%s)"
                "  %s\n",
                phase, now.threads, ratio(now.threads, idle.threads).c_str(), now.descriptors,
                ratio(now.descriptors, idle.descriptors).c_str(), now.residentMb,
                ratio(now.residentMb, idle.residentMb).c_str(), now.cpuPercent,
                ratio(now.cpuPercent, idle.cpuPercent).c_str(), notes.c_str());
    std::fflush(stdout);
}

// What one session does before it leaves.
struct Plan
{
    int steps;
    RfbEncoding encoding;
    int64_t updateBudget;
    Leaving leaving;
};

struct Session
{
    Session(uint16_t serverPort, const Plan& sessionPlan) : port(serverPort), plan(sessionPlan) {}

    uint16_t port;
    Plan plan;
    RfbWireClient client;
    UpdateRead update = UpdateRead::Failed;
};

struct Step
{
    const char* name;
    bool (*take)(Session&);
};

// A client's steps in protocol order; a session takes the first few of them.
constexpr Step kSteps[] = {
    {"connect", [](Session& s) { return s.client.connectTo(s.port); }},
    {"server version", [](Session& s) { return s.client.readServerVersion(); }},
    // Half the version alone first, as a client that writes in pieces or dies mid-write.
    {"half version",
     [](Session& s) { return s.client.sendVersion(RfbWireClient::kVersionLength / 2); }},
    {"version", [](Session& s) { return s.client.sendVersion(); }},
    {"security", [](Session& s) { return s.client.chooseNoSecurity(); }},
    {"client init", [](Session& s) { return s.client.sendClientInit(); }},
    {"server init", [](Session& s) { return s.client.readServerInit(); }},
    {"request", [](Session& s) { return s.client.requestFullUpdate(s.plan.encoding); }},
    {"update",
     [](Session& s) {
         s.update = s.client.readUpdate(s.plan.updateBudget);
         return s.update != UpdateRead::Failed;
     }},
};
constexpr int kStepCount = int(std::size(kSteps));

// The steps the session took, staying connected: all its plan asked for, or fewer when one
// failed.
int takeSteps(Session& session)
{
    int done = 0;
    while (done < session.plan.steps && kSteps[done].take(session))
        ++done;
    return done;
}

int runSession(Session& session)
{
    const int done = takeSteps(session);
    session.client.leave(session.plan.leaving);
    return done;
}

Plan randomPlan(std::mt19937& random, int64_t screenBytes)
{
    // Braced members are drawn in order, so a seed always gives the same plans.
    return {std::uniform_int_distribution<int>(1, kStepCount)(random),
            random() % 2 != 0 ? RfbEncoding::Raw : RfbEncoding::CoRRE,
            std::uniform_int_distribution<int64_t>(0, screenBytes)(random),
            random() % 2 != 0 ? Leaving::Close : Leaving::Reset};
}

// Whether a new client is served a whole screen, and how long that took.
std::string servedNote(uint16_t port)
{
    const auto start = BenchClock::now();
    Session session{port, {kStepCount, RfbEncoding::Raw, INT64_MAX, Leaving::Close}};
    const bool served = runSession(session) == kStepCount && session.update == UpdateRead::Whole;
    char text[64];
    std::snprintf(text, sizeof text, "new client served: %s (first frame after %.3f s)",
                  served ? "yes" : "no", secondsSince(start));
    return text;
}

struct Tally
{
    int64_t sessions = 0;
    int64_t wholeUpdates = 0;
    // Sessions that failed at each step before the one their plan stopped at: ended by the
    // server or refused, and stalled past the client's time limit.
    std::array<int64_t, kStepCount> cutOffAt{};
    std::array<int64_t, kStepCount> stalledAt{};

    void add(const Session& session, int stepsTaken)
    {
        ++sessions;
        wholeUpdates += session.update == UpdateRead::Whole;
        if (stepsTaken < session.plan.steps)
            ++(session.client.stalled() ? stalledAt : cutOffAt)[size_t(stepsTaken)];
    }

    Tally& operator+=(const Tally& other)
    {
        sessions += other.sessions;
        wholeUpdates += other.wholeUpdates;
        for (size_t step = 0; step < size_t(kStepCount); ++step) {
            cutOffAt[step] += other.cutOffAt[step];
            stalledAt[step] += other.stalledAt[step];
        }
        return *this;
    }
};

// "none", or the count and the steps it happened at: "3 (2 at update, 1 at connect)".
std::string failuresNote(const std::array<int64_t, kStepCount>& atStep)
{
    int64_t total = 0;
    std::string steps;
    for (size_t step = 0; step < size_t(kStepCount); ++step) {
        if (atStep[step] == 0)
            continue;
        total += atStep[step];
        steps += (steps.empty() ? "" : ", ") + std::to_string(atStep[step]) + " at "
                 + kSteps[step].name;
    }
    return total == 0 ? "none" : std::to_string(total) + " (" + steps + ")";
}

// K clients run sessions back to back for the round's seconds; the figures are taken over its
// last seconds, while the clients still come and go. Every round draws the same plans, so that
// rounds compare.
std::string churnRound(const Settings& settings, uint16_t port, pid_t pid, Figures& during)
{
    const int64_t screenBytes = int64_t(settings.width) * settings.height * kServerBytesPerPixel;
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(size_t(settings.clients));
    std::vector<std::thread> clients;
    const auto start = BenchClock::now();
    for (int i = 0; i < settings.clients; ++i) {
        clients.emplace_back([&, i] {
            std::mt19937 random(kSeed + uint32_t(i));
            Tally& tally = tallies[size_t(i)];
            while (!stop.load(std::memory_order_relaxed)) {
                Session session{port, randomPlan(random, screenBytes)};
                tally.add(session, runSession(session));
            }
        });
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(settings.seconds) - kCpuWindow);
    during = measure(pid);
    stop = true;
    for (std::thread& client : clients)
        client.join();
    const double seconds = secondsSince(start);
    Tally total;
    for (const Tally& tally : tallies)
        total += tally;
    char text[96];
    std::snprintf(text, sizeof text, "sessions %lld in %.1f s (%.0f/s), %lld whole updates",
                  static_cast<long long>(total.sessions), seconds, double(total.sessions) / seconds,
                  static_cast<long long>(total.wholeUpdates));
    return text + ("; cut off: " + failuresNote(total.cutOffAt))
           + ("; stalled: " + failuresNote(total.stalledAt));
}

// Until the thread count has held still for a while, or the limit passed.
void waitForSteadyThreads(pid_t pid)
{
    const auto limit = BenchClock::now() + kStormSettleLimit;
    double last = -1;
    auto since = BenchClock::now();
    while (BenchClock::now() < limit) {
        const double threads = entriesIn(pid, "task");
        if (threads != last) {
            last = threads;
            since = BenchClock::now();
        } else if (BenchClock::now() - since >= kSteadyFor) {
            return;
        }
        std::this_thread::sleep_for(kSteadyPoll);
    }
}

// K clients served their first frame and then kept connected, quiet: the threads each costs
// the server while it serves them.
void heldClients(const Settings& settings, uint16_t port, pid_t pid, const Figures& idle)
{
    std::vector<std::unique_ptr<Session>> sessions;
    int served = 0;
    for (int i = 0; i < settings.clients; ++i) {
        sessions.push_back(std::make_unique<Session>(
            port, Plan{kStepCount, RfbEncoding::Raw, INT64_MAX, Leaving::Close}));
        Session& session = *sessions.back();
        served += takeSteps(session) == kStepCount && session.update == UpdateRead::Whole;
    }
    waitForSteadyThreads(pid);
    const Figures holding = measure(pid);
    char text[96];
    std::snprintf(text, sizeof text, "%d of %d clients served; threads per client %.2f", served,
                  settings.clients,
                  served > 0 ? (holding.threads - idle.threads) / double(served) : 0.0);
    printPhase("clients", holding, idle, text);
    for (const std::unique_ptr<Session>& session : sessions)
        session->client.leave(Leaving::Close);
}

// Connections opened back to back that never finish their handshake, every second one after
// half of its version: figures while they are held, with the time a real client takes to its
// first frame among them, then after they have all closed.
void storm(const Settings& settings, uint16_t port, pid_t pid, const Figures& idle)
{
    std::vector<RfbWireClient> held(size_t(settings.storm));
    const auto start = BenchClock::now();
    int64_t opened = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        if (!held[i].connectTo(port))
            continue;
        ++opened;
        if (i % 2 == 1)
            held[i].sendVersion(RfbWireClient::kVersionLength / 2);
    }
    const double openSeconds = secondsSince(start);
    waitForSteadyThreads(pid);
    const Figures holding = measure(pid);
    const auto open = std::count_if(held.begin(), held.end(), [](const RfbWireClient& c) {
        return c.isOpen() && !c.closedByServer();
    });
    char text[128];
    std::snprintf(text, sizeof text, "%lld of %d opened in %.1f s, %lld not closed by the server; ",
                  static_cast<long long>(opened), settings.storm, openSeconds,
                  static_cast<long long>(open));
    printPhase("storm held", holding, idle, text + servedNote(port));
    held.clear();
    std::this_thread::sleep_for(kStormRelease);
    printPhase("storm gone", measure(pid), idle, servedNote(port));
}

bool stillRunning(const ServerChild& server)
{
    if (server.running())
        return true;
    std::printf("the server ended, exit code %d\n", server.exitCode());
    return false;
}

int run(int argc, char** argv)
{
    Settings settings;
    if (!parseSettings(argc, argv, settings)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    raiseDescriptorLimit(int64_t(settings.storm) + settings.clients + kSpareDescriptors);
    const uint16_t port = freePort();
    const QString size = QStringLiteral("%1x%2").arg(settings.width).arg(settings.height);
    const QStringList arguments{QStringLiteral("-T"), size, QStringLiteral("-p"),
                                QString::number(port)};
    ServerChild server;
    if (port == 0 || !server.start(arguments)) {
        std::puts("the server did not start");
        return 1;
    }
    std::printf("VonariServer -T %s -p %u (pid %d): %d clients for %d s a round, %d rounds, "
                "%d s to settle, a storm of %d\n",
                qPrintable(size), unsigned(port), int(server.pid()), settings.clients,
                settings.seconds, settings.rounds, settings.settleSeconds, settings.storm);

    const pid_t pid = server.pid();
    const Figures idle = measure(pid);
    printPhase("idle", idle, idle, "");
    heldClients(settings, port, pid, idle);
    for (int round = 1; round <= settings.rounds; ++round) {
        Figures during;
        const std::string sessions = churnRound(settings, port, pid, during);
        if (!stillRunning(server))
            return 1;
        printPhase(("churn " + std::to_string(round)).c_str(), during, idle, sessions);
        std::this_thread::sleep_for(std::chrono::seconds(settings.settleSeconds));
        const Figures after = measure(pid);
        printPhase(("after " + std::to_string(round)).c_str(), after, idle, servedNote(port));
    }
    if (!stillRunning(server))
        return 1;
    storm(settings, port, pid, idle);
    return stillRunning(server) ? 0 : 1;
}

} // namespace
} // namespace Vonari

int main(int argc, char** argv)
{
    // QProcess and QTcpServer want an application object.
    QCoreApplication application(argc, argv);
    return Vonari::run(argc, argv);
}
