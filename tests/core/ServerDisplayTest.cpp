/*
 * Drives Server::applyDisplayIntent through a table of requests and checks what can be observed
 * from outside: the return value, the console trace, the published state and the stored request.
 * Each case builds its own server on a test pattern capture and, where wanted, connects an
 * in-memory client first. Console capture and signal counting begin after that, so connection
 * noise stays out of the results. A separate test checks how a capture target is put into words.
 */
#include "support/LogCapture.h"
#include "support/MemoryClient.h"
#include "support/MemoryLinkListener.h"

#include "core/CaptureTargetDescription.h"
#include "core/Server.h"
#include "core/TestPatternCapture.h"
#include "links/LaneServer.h"
#include "program/PlatformServices.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The tray's display intent as the server carries it out on a PC that cannot have a virtual
// display: stored while nobody is connected, settled at once when nothing is to change, and
// failed for want of a display policy otherwise. Each stage is one trace line for the tray.

namespace Vonari {
namespace {

struct IntentCase
{
    const char* name;
    bool standalone;
    bool withClient;
    bool enabled;
    // Empty is traced as origin=unknown.
    const char* origin;
    bool applied;
    std::vector<std::string> stages;
    // The whole trace line of the first stage after its time, and the detail of the last.
    std::string desiredTrace;
    std::string lastDetail;
    std::string line; // printed besides the traces; empty for none
};

// The test sets only id, origin and enabled, so the mode, hidpi and mirror values expected here
// are ones it never chose. Enabling is merely stored when there is neither a client nor standalone
// mode; either one makes the server try, and fail.
const std::vector<IntentCase> kIntentCases = {
    {"EnabledWithoutClientIsStored", false, false, true, "", true, {"desired", "stored"},
     "|7|server|desired|origin=unknown,enabled=1,mode=1584x1184,hidpi=0,mirror=1",
     "no client connected", "[Server] display intent stored (no client connected)"},
    {"DisabledWithoutPolicyIsAlreadySettled", false, false, false, "tray", true,
     {"desired", "settled"},
     "|7|server|desired|origin=tray,enabled=0,mode=1584x1184,hidpi=0,mirror=1",
     "already disabled", ""},
    {"EnabledStandaloneFindsNoPolicy", true, false, true, "", false, {"desired", "failed"},
     "|7|server|desired|origin=unknown,enabled=1,mode=1584x1184,hidpi=0,mirror=1",
     "backend unavailable", "no virtual display: the Brevane Link display driver is not installed"},
    {"EnabledWithClientFindsNoPolicy", false, true, true, "", false, {"desired", "failed"},
     "|7|server|desired|origin=unknown,enabled=1,mode=1584x1184,hidpi=0,mirror=1",
     "backend unavailable", "no virtual display: the Brevane Link display driver is not installed"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const IntentCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerDisplayIntent : public testing::TestWithParam<IntentCase>
{
};

TEST_P(ServerDisplayIntent, IsCarriedOutAndTraced)
{
    const IntentCase& c = GetParam();
    ServerPlatform platform = platformServices(Clock::steady());
    platform.createCapture = [](const SharedCaptureTarget&) -> std::unique_ptr<SysCapture> {
        return std::make_unique<TestPatternCapture>(64, 48, Clock::steady());
    };
    ServerSettings settings;
    settings.display = {.helper = c.standalone, .standalone = c.standalone};
    // Declared before the server, so it is destroyed after it.
    LaneServer lanes{Clock::steady()};
    Server server(std::move(platform), settings, lanes, Server::kDefaultPort, Clock::steady());
    auto* listener = new MemoryLinkListener;
    server.addListener(listener);
    std::unique_ptr<MemoryClient> client;
    if (c.withClient) {
        ASSERT_TRUE(server.start());
        client = std::make_unique<MemoryClient>(listener->connectClient());
        ASSERT_TRUE(client->greet());
    }
    int published = 0;
    // With no context object the lambda runs directly in the emitting thread, so the count needs
    // no event loop.
    QObject::connect(&server, &Server::displayStateChanged, [&] { ++published; });

    DisplayRequest request;
    request.requestId = 7;
    request.origin = c.origin;
    request.enabled = c.enabled;
    LogCapture console;
    const bool applied = server.applyDisplayIntent(request);
    const QString out = QString::fromStdString(console.output());

    EXPECT_EQ(applied, c.applied);
    // Drops the time, which differs on every run: "DISPLAY_TRACE:1234|7|server|desired|..." leaves
    // "|7|server|desired|...".
    static const QRegularExpression trace(QStringLiteral("^DISPLAY_TRACE:\\d+(\\|.*)$"));
    std::vector<std::string> stages;
    std::vector<QString> traces;
    std::vector<QString> others;
    // Skipping empty parts keeps the piece after the final newline from counting as an extra line
    // below.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = trace.match(line);
        if (!match.hasMatch()) {
            others.push_back(line);
            continue;
        }
        traces.push_back(match.captured(1));
        // The leading bar makes field 0 empty, so 1 is the request id, 2 is "server" and 3 the
        // stage.
        stages.push_back(match.captured(1).section(QLatin1Char('|'), 3, 3).toStdString());
    }
    EXPECT_EQ(stages, c.stages) << out.toStdString();
    // Stops here on an empty list, since front() and back() below need an element.
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.front().toStdString(), c.desiredTrace);
    // The comma ties the match to the start of a field, so a longer detail with the same ending
    // fails.
    EXPECT_TRUE(traces.back().endsWith(QString::fromStdString("," + c.lastDetail)))
        << traces.back().toStdString();
    // A session thread may print lines of its own meanwhile.
    const QString line = QString::fromStdString(c.line);
    if (!c.line.empty()) {
        EXPECT_NE(std::find(others.begin(), others.end(), line), others.end())
            << out.toStdString();
    }
    if (!c.withClient) {
        EXPECT_EQ(others.size(), c.line.empty() ? 0u : 1u) << out.toStdString();
    }

    const DisplayState& state = server.publishedDisplayState();
    EXPECT_EQ(state.requestId, 7u);
    // Settled holds for stored and failed requests too, while enabled stays false even when true
    // was asked for.
    EXPECT_TRUE(state.settled);
    EXPECT_FALSE(state.enabled);
    // Two stages are traced, but the state is published once.
    EXPECT_EQ(published, 1);
    // The request is kept as asked, even after a failure.
    EXPECT_EQ(server.displayIntent(), request);
}

INSTANTIATE_TEST_SUITE_P(Server, ServerDisplayIntent, testing::ValuesIn(kIntentCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase
{
    CaptureTarget target;
    const char* text;
};

TEST(CaptureTargetDescription, NamesTheDisplayInPlainText)
{
    // The primary flag wins over a device name, a name wins over the number, and the number serves
    // only when the name is empty. Each of the two non-ASCII characters becomes one question mark.
    const TargetCase cases[] = {
        {{true, 3, u"\\\\.\\DISPLAY3"}, "primary"},
        {{false, 2, u""}, "display 2"},
        {{false, 1, u"\\\\.\\DISPLAY5"}, "\\\\.\\DISPLAY5"},
        {{false, 1, u"Bildschirm \u00e9\u4e2d"}, "Bildschirm ??"},
    };
    for (const TargetCase& c : cases)
        EXPECT_EQ(describeCaptureTarget(c.target), c.text);
}

} // namespace
} // namespace Vonari
