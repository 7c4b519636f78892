/*
 * Plays the server, the tablet and the user against one controller through its setters, and checks
 * the requests it emits in return. A Recorder collects requests and traces, and answer() reports a
 * request back by its id. While a request is in flight the controller is busy and holds back
 * further ones, so a test must answer before it can expect the next. Ids start at 1 in each new
 * controller, which makes the literal ids in a test depend on the steps before them.
 */
#include "TrayFixture.h"

#include "support/LogCapture.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The display the controller asks the server for: the size and scale it computes from the
// choices, the trace line beside each request, the busy period while a change is in flight
// with the menu closed around it, the answers that end it, and the choices that ask again.

namespace Vonari {
namespace {

// The members stand in the order of the signal's arguments, and the expected values in the tests
// are filled in by that order.
struct Request
{
    bool enabled;
    int width;
    int height;
    bool hidpi;
    bool mirror;
    int scale;
    qulonglong id;
    QString origin;

    // Compares the id and origin too, so an equal display asked for at another time or for another
    // reason does not pass.
    bool operator==(const Request&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Request;
// without it a failed comparison would print raw bytes.
void PrintTo(const Request& r, std::ostream* os)
{
    *os << "{" << r.enabled << " " << r.width << "x" << r.height << " hidpi " << r.hidpi
        << " mirror " << r.mirror << " scale " << r.scale << " id " << r.id << " "
        << r.origin.toStdString() << "}";
}

// The requests and trace lines the controller emits, in order.
class Recorder
{
public:
    // Both connections hold this object's address and end with the tray, not with the recorder. It
    // must therefore stay where it was made, and the tray must emit nothing to it once it is gone.
    // It hears only what comes after its construction, so tests create it after the set-up whose
    // requests they do not count.
    explicit Recorder(Tray& tray)
    {
        QObject::connect(&tray, &Tray::reqDisplay, &tray,
                         [this](bool enabled, int w, int h, bool hidpi, bool mirror, int scale,
                                qulonglong id, QString origin) {
                             requests.push_back({enabled, w, h, hidpi, mirror, scale, id, origin});
                         });
        QObject::connect(&tray, &Tray::displayTrace, &tray,
                         [this](QString line) { traces.push_back(line); });
    }

    std::vector<QString> origins() const
    {
        std::vector<QString> all;
        for (const Request& r : requests)
            all.push_back(r.origin);
        return all;
    }

    std::vector<Request> requests;
    std::vector<QString> traces;
};

using Calls = std::vector<std::string>;

// Compares whole lines: "showMenu" is not found when the call was given a window, because the line
// then ends with the window's name.
bool called(const char* call)
{
    const Calls& calls = nativeCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class TrayDisplayRequestTest : public TrayFixture
{
protected:
    // Each test starts with a controller; one that changes the environment has to build again for
    // it to count.
    TrayDisplayRequestTest() { build(); }

    // A controller over a store holding the defaults again: the store keeps what earlier rows
    // wrote.
    void rebuild()
    {
        build();
        // Comes after build() so that it acts on the store the new controller uses. The defaults
        // it brings back include text size 2, hence the scale of 150 in many expected requests.
        store->reset();
    }

    void setPreset(int preset)
    {
        // Writes to the store behind the controller's back: no request follows and nothing is
        // clamped, so rows can plant values such as -1 or 5.
        store->write("display/preset", &TrayChoices::displayPreset, preset);
    }

    // The server's settled report of what it made of request `id`.
    void answer(qulonglong id)
    {
        // The switch and the mirror mode echo the stored choices, while size and scale are fixed
        // whatever was asked for. That is enough, because a matching id ends the request without a
        // look at the values. The -1 leaves the known display support alone.
        const TrayChoices& c = store->choices();
        tray->applyDisplayState(c.displayResEnable, 1584, 1184, false, c.displayMirrorMode, -1,
                                150, false, false, id);
    }

    // The same settings with the large-text style switched.
    void switchBigText()
    {
        // The slot takes the full set of values, so all the others are handed back as they are
        // around the one that is flipped.
        const TrayChoices c = store->choices();
        tray->applySettings(c.serverPort, c.serverTrellJpg, c.serverVideoCodec,
                            c.cursorForceRich, c.cursorCrosshair, c.serverCompatibilityMode,
                            c.cursorServerSide, c.colorGrayscale, c.colorGrayscaleRed,
                            c.inputSwapModifiers, c.inputClipboard, c.inputStickyKeys,
                            c.inputFineScrolling, c.inputScrollInvertY, c.inputScrollInvertX,
                            !c.serverAltBigText, c.captureAppleScale);
    }

    // Runs the event loop until `done` holds, for at most five seconds.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(5000);
        // Without a flag to wait for events, processEvents() returns as soon as none are pending,
        // so this polls until the condition or the deadline ends it.
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked once more, so a condition met in the last pass still counts after the deadline.
        return done();
    }
};

// The text size is held to 0 to 4 and gives a scale of 100 + 25 times itself, so 3 gives 175.
// Sizes 0 to 3 keep 1584 x 1184. Size 4 asks for 1600 x 1200 at 200, or with large text for half
// of 1584 x 1184, which is 792 x 592, at 100. Portrait swaps the sides. A display switched off
// still has its size and scale computed.
TEST_F(TrayDisplayRequestTest, SizeAndScaleFollowTextSizeLargeTextOrientationAndTheSwitches)
{
    const struct
    {
        int preset;
        bool bigText;
        bool portrait;
        bool resEnable;
        bool mirror;
        int width;
        int height;
        int scale;
    } rows[] = {
        {-1, false, false, true, true, 1584, 1184, 100},
        {0, false, false, true, true, 1584, 1184, 100},
        {1, false, false, true, true, 1584, 1184, 125},
        {2, false, false, true, true, 1584, 1184, 150},
        {2, false, true, true, true, 1184, 1584, 150},
        {2, true, false, true, true, 1584, 1184, 150},
        {3, true, true, true, false, 1184, 1584, 175},
        {4, false, false, true, true, 1600, 1200, 200},
        {4, true, false, true, true, 792, 592, 100},
        {4, true, true, false, false, 592, 792, 100},
        {4, false, true, true, false, 1200, 1600, 200},
        {5, false, false, false, true, 1600, 1200, 200},
        {5, true, false, true, true, 792, 592, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "preset " << r.preset << " big " << r.bigText
                                        << " portrait " << r.portrait << " on " << r.resEnable
                                        << " mirror " << r.mirror);
        rebuild();
        setPreset(r.preset);
        store->writeFlag("server/altBigText", &TrayChoices::serverAltBigText, r.bigText);
        store->setResEnable(r.resEnable);
        store->writeFlag("display/mirrorMode", &TrayChoices::displayMirrorMode, r.mirror);
        tray->setPortrait(r.portrait); // not asked: the server is not running yet
        // Made just before the server runs, so the start request is the first thing it can see.
        Recorder recorder(*tray);
        // The two clock readings around the state change bound the time stamp in the trace line.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        tray->setState(Tray::Running);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        // An ASSERT, since the next lines index the first element.
        ASSERT_EQ(recorder.requests.size(), 1u);
        EXPECT_EQ(recorder.requests[0], (Request{r.resEnable, r.width, r.height, false, r.mirror,
                                                 r.scale, 1, "engine-start"}));
        ASSERT_EQ(recorder.traces.size(), 1u);
        // Five fields: the tag with the time in milliseconds, the request id, the sender, the
        // kind, and the values as one comma-separated list.
        const QStringList fields = recorder.traces[0].split(u'|');
        ASSERT_EQ(fields.size(), 5);
        ASSERT_TRUE(fields[0].startsWith("DISPLAY_TRACE:"));
        const qint64 time = fields[0].mid(int(strlen("DISPLAY_TRACE:"))).toLongLong();
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        EXPECT_EQ(fields.mid(1, 3), (QStringList{"1", "tray", "desired"}));
        EXPECT_EQ(fields[4], QStringLiteral("origin=engine-start,enabled=%1,mode=%2x%3,hidpi=0,"
                                            "mirror=%4,scale=%5")
                                 .arg(int(r.resEnable))
                                 .arg(r.width)
                                 .arg(r.height)
                                 .arg(int(r.mirror))
                                 .arg(r.scale));
    }
}

// No client is connected, so none of these requests makes the controller busy and each goes out at
// once. The text sizes 1, 3 and 2 each differ from the one before; ending on 2 and on landscape
// gives the last trace its 1584x1184 and scale 150.
TEST_F(TrayDisplayRequestTest, EachRequestTakesTheNextIdAndTracesItsOrigin)
{
    Recorder recorder(*tray);
    tray->setState(Tray::Running);
    tray->setPreset(1);
    tray->setPreset(3);
    tray->setPreset(2);
    tray->setPortrait(true);
    tray->setPortrait(false);
    tray->userSetMirrorMode(false);

    ASSERT_EQ(recorder.requests.size(), 7u);
    for (size_t i = 0; i < recorder.requests.size(); ++i)
        EXPECT_EQ(recorder.requests[i].id, i + 1);
    EXPECT_EQ(recorder.origins(),
              (std::vector<QString>{"engine-start", "text-size", "text-size", "text-size",
                                    "orientation", "orientation", "mirror-mode"}));
    ASSERT_EQ(recorder.traces.size(), 7u);
    // Skips the first field, whose time changes from run to run.
    EXPECT_EQ(recorder.traces[6].section(u'|', 1),
              "7|tray|desired|origin=mirror-mode,enabled=1,mode=1584x1184,hidpi=0,mirror=0,"
              "scale=150");
}

TEST_F(TrayDisplayRequestTest, AnUnchangedRequestIsDroppedUnlessForced)
{
    Recorder recorder(*tray);
    tray->setState(Tray::Running);
    tray->setState(Tray::Running);
    ASSERT_EQ(recorder.requests.size(), 1u) << "the same display again is not asked for";

    // The first orientation report after a connection asks again even when nothing changed.
    tray->setClients(1);
    tray->setPortrait(false);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (Request{true, 1584, 1184, false, true, 150, 2,
                                             "orientation"}));
    EXPECT_EQ(recorder.traces.size(), 2u);

    // Ends the busy period first; otherwise the missing third request could merely be one that
    // waits.
    answer(2);
    tray->setPortrait(false);
    EXPECT_EQ(recorder.requests.size(), 2u) << "a later report of the same orientation";
}

// Three changes wait behind request 1, and one request comes out, with the newest values of all
// three and the origin of the last. Waiting uses up no id, so it gets 2.
TEST_F(TrayDisplayRequestTest, RequestsWhileBusyCollapseIntoOneSentAfterTheAnswer)
{
    Recorder recorder(*tray);
    int busyChanges = 0;
    QObject::connect(tray.get(), &Tray::displayBusyChanged, [&] { ++busyChanges; });
    // Connected before the server runs, so the start request already counts as in flight.
    tray->setClients(1);
    tray->setState(Tray::Running);
    ASSERT_TRUE(tray->displayBusy()) << "a client is connected";

    tray->setPreset(3);
    tray->userSetMirrorMode(false);
    tray->setPortrait(true);
    EXPECT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.traces.size(), 1u);

    answer(1);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (Request{true, 1184, 1584, false, false, 175, 2,
                                             "orientation"}));
    EXPECT_EQ(recorder.traces.size(), 2u);
    EXPECT_TRUE(tray->displayBusy()) << "the waiting request is in flight in its turn";
    // On with the first request, off with its answer, on again with the second.
    EXPECT_EQ(busyChanges, 3);

    answer(2);
    EXPECT_FALSE(tray->displayBusy());
    EXPECT_EQ(recorder.requests.size(), 2u);
}

// A report that is not settled ends nothing here. With an id other than 0, the id alone decides,
// even against equal or different values. With id 0 the values are compared: size, hidpi and scale
// must match, no standin may be in use, and the mirror mode must match or be held. For a display
// asked to be off, a report of off or of a standin is enough.
TEST_F(TrayDisplayRequestTest, AnAnswerGoesByRequestIdOrElseByComparison)
{
    // What the server reports: enabled, size, hidpi, mirror, scale, standin, mirror held, id,
    // settled; against a request enabled or not, mirrored, 1584 x 1184 at 150.
    const struct
    {
        const char* name;
        bool requestEnabled;
        bool enabled;
        int width;
        bool hidpi;
        bool mirror;
        int scale;
        bool standin;
        bool mirrorHeld;
        qulonglong id;
        bool settled;
        // Whether the report ends the busy period, which is how the test sees that it was taken as
        // the answer.
        bool answered;
    } rows[] = {
        {"its id", true, true, 1584, false, true, 150, false, false, 1, true, true},
        {"its id, unsettled", true, true, 1584, false, true, 150, false, false, 1, false, false},
        {"its id, other values", true, false, 800, true, false, 100, true, false, 1, true, true},
        {"another id, same values", true, true, 1584, false, true, 150, false, false, 9, true,
         false},
        {"same values", true, true, 1584, false, true, 150, false, false, 0, true, true},
        {"mirror held", true, true, 1584, false, false, 150, false, true, 0, true, true},
        {"extended", true, true, 1584, false, false, 150, false, false, 0, true, false},
        {"a standin", true, true, 1584, false, true, 150, true, false, 0, true, false},
        {"other size", true, true, 1600, false, true, 150, false, false, 0, true, false},
        {"hidpi", true, true, 1584, true, true, 150, false, false, 0, true, false},
        {"other scale", true, true, 1584, false, true, 125, false, false, 0, true, false},
        {"off for off", false, false, 800, true, false, 100, false, false, 0, true, true},
        {"a standin for off", false, true, 1584, false, true, 150, true, false, 0, true, true},
        {"on for off", false, true, 1584, false, true, 150, false, false, 0, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rebuild();
        // Set in the store before the server runs, so that the start request, id 1, carries it and
        // is the only one in flight.
        store->setResEnable(r.requestEnabled);
        tray->setClients(1);
        tray->setState(Tray::Running);
        ASSERT_TRUE(tray->displayBusy());
        tray->applyDisplayState(r.enabled, r.width, 1184, r.hidpi, r.mirror, -1, r.scale,
                                r.standin, r.mirrorHeld, r.id, r.settled);
        EXPECT_EQ(tray->displayBusy(), !r.answered);
    }
}

TEST_F(TrayDisplayRequestTest, ANegativeSupportLeavesTheKnownSupport)
{
    // The starting value comes from the controller, so the steps count from it and do not assume
    // what it is.
    const int probed = tray->displaySupport();
    int changes = 0;
    QObject::connect(tray.get(), &Tray::displaySupportChanged, [&] { ++changes; });
    const struct
    {
        int support;
        int known;
        // Running totals: the steps share one controller, and repeating a value adds nothing.
        int changes;
    } steps[] = {{-1, probed, 0}, {probed + 1, probed + 1, 1}, {probed + 1, probed + 1, 1},
                 {-5, probed + 1, 1}, {probed + 2, probed + 2, 2}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.support);
        tray->applyDisplayState(true, 1584, 1184, false, true, s.support, 150);
        EXPECT_EQ(tray->displaySupport(), s.known);
        EXPECT_EQ(changes, s.changes);
    }
}

// The menu closes when the size, the mirror mode or the switch changes and the request leaves the
// controller busy. A scale-only change keeps it open.
TEST_F(TrayDisplayRequestTest, TheMenuIsClosedAroundAChangeThatAnAnswerWillEnd)
{
    const struct
    {
        const char* name;
        int clients;
        std::function<void(Tray&)> change;
        bool closed;
    } rows[] = {
        {"a new size", 1, [](Tray& t) { t.setPortrait(true); }, true},
        {"extend instead of mirror", 1, [](Tray& t) { t.userSetMirrorMode(false); }, true},
        {"switched off without a client", 0, [](Tray& t) { t.setResEnable(false); }, true},
        {"only the scale", 1, [](Tray& t) { t.setPreset(3); }, false},
        // Nothing answers a request that leaves the tray idle, so nothing would reopen it.
        {"no client to answer", 0, [](Tray& t) { t.setPortrait(true); }, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rebuild();
        tray->setClients(r.clients);
        tray->setState(Tray::Running);
        answer(1);
        // With a client this is the first orientation report, which forces request 2; it is
        // answered next so that the row's change starts from an idle controller. Without a client
        // nothing is sent and the second answer has nothing to end.
        tray->setPortrait(false);
        answer(2);
        Recorder recorder(*tray);
        tray->setMenuShow(true);
        // Opening the menu may have left its own line, which must not pass for the reopening
        // checked below.
        nativeCalls().clear();

        r.change(*tray);
        ASSERT_EQ(recorder.requests.size(), 1u);
        EXPECT_EQ(tray->menuShow(), r.closed ? 0 : 1);
        EXPECT_EQ(called("closeMenu"), r.closed);
        if (!r.closed)
            continue;
        // The id differs by row, since those without a client have sent one request fewer, so it
        // is taken from the recorder.
        answer(recorder.requests[0].id);
        EXPECT_EQ(tray->menuShow(), 1) << "the answer brings it back";
        EXPECT_TRUE(called("showMenu"));
    }
}

// With no client the start request leaves the controller idle, so the menu has no reason to close.
// The client that comes and goes reports no orientation, so it causes no request either.
TEST_F(TrayDisplayRequestTest, TheMenuOpenWhenTheServerStartsStaysOpen)
{
    tray->setMenuShow(true);
    nativeCalls().clear();
    tray->setState(Tray::Running);
    tray->setClients(1);
    tray->setClients(0);
    EXPECT_EQ(tray->menuShow(), 1);
    EXPECT_FALSE(called("closeMenu"));
}

TEST_F(TrayDisplayRequestTest, AnUnansweredChangeLetsTheControlsGoWithoutTheWaitingRequest)
{
    EXPECT_EQ(TrayEnvironment{}.displayAnswerLimit, std::chrono::seconds(20));
    // Set before build(), which hands the environment to the controller. A limit of 0 makes the
    // clock run out as soon as events are processed, so the test need not wait 20 seconds.
    environment.displayAnswerLimit = std::chrono::milliseconds(0);
    build();
    Recorder recorder(*tray);
    tray->setMenuShow(true);
    tray->setClients(1);
    tray->setState(Tray::Running);
    // Held back behind the start request; it must be dropped when that one runs out of time.
    tray->setPreset(3);
    ASSERT_EQ(tray->menuShow(), 0);
    nativeCalls().clear();

    const LogCapture overdue;
    const bool released = pumpUntil([&] { return !tray->displayBusy(); });
    EXPECT_EQ(overdue.output(),
              "[Tray] the display change was never answered; letting the controls go\n");
    ASSERT_TRUE(released);
    EXPECT_EQ(tray->menuShow(), 1);
    EXPECT_TRUE(called("showMenu"));
    EXPECT_EQ(recorder.requests.size(), 1u) << "the waiting request is not sent";

    // An answered change stops the clock.
    build();
    tray->setClients(1);
    tray->setState(Tray::Running);
    ASSERT_TRUE(tray->displayBusy());
    // Comes before any event is processed, so the clock, still at a limit of 0, has had no chance
    // to fire.
    answer(1);
    const LogCapture answered;
    // Gives a clock that was left running the chance to print its line.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answered.output(), "");
}

// Follows one controller through each reason to ask, so the counts and ids build on the steps
// before.
TEST_F(TrayDisplayRequestTest, TheServerStartingConnectionsEndingAndTheTextStyleAskAgain)
{
    Recorder recorder(*tray);
    tray->setState(Tray::Running);
    tray->setState(Tray::Running);
    EXPECT_EQ(recorder.origins(), (std::vector<QString>{"engine-start"}));

    // The last client leaving puts a portrait display back to landscape.
    tray->setClients(1);
    tray->setPortrait(true);
    answer(2);
    // The orientation is put back by the controller itself, without a report from the tablet,
    // hence the origin of its own.
    tray->setClients(0);
    ASSERT_EQ(recorder.requests.size(), 3u);
    EXPECT_EQ(recorder.requests[2], (Request{true, 1584, 1184, false, true, 150, 3,
                                             "disconnect-reset"}));
    tray->setClients(1);
    tray->setClients(0);
    EXPECT_EQ(recorder.requests.size(), 3u) << "a landscape display stays as it is";

    // The large-text style changes the display at the largest text size only.
    switchBigText();
    EXPECT_EQ(recorder.requests.size(), 3u);
    // Stored directly, so no request follows. The first switch turned large text on at size 2,
    // where it changes nothing; the next turns it off at size 4 and gives 1600 x 1200 at 200.
    setPreset(4);
    switchBigText();
    ASSERT_EQ(recorder.requests.size(), 4u);
    EXPECT_EQ(recorder.requests[3], (Request{true, 1600, 1200, false, true, 200, 4,
                                             "big-text-style"}));
}

// Going through Starting makes the controller forget what it last asked for, so the same display
// is sent again. Running set twice in a row sends nothing. The ids go on counting across the
// restart.
TEST_F(TrayDisplayRequestTest, ANewServerProcessIsAskedAgain)
{
    Recorder recorder(*tray);
    tray->setState(Tray::Running);
    tray->setState(Tray::Starting);
    tray->setState(Tray::Running);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (Request{true, 1584, 1184, false, true, 150, 2,
                                             "engine-start"}));
}

TEST_F(TrayDisplayRequestTest, ARestartWhileBusyLetsTheControlsGoAndAsksOnce)
{
    Recorder recorder(*tray);
    tray->setMenuShow(true);
    tray->setClients(1);
    tray->setState(Tray::Running);
    // Waits behind request 1 and never goes out by itself; its size 3 shows up later as the scale
    // 175 of the new start request.
    tray->setPreset(3);
    ASSERT_TRUE(tray->displayBusy());
    ASSERT_EQ(tray->menuShow(), 0);

    // What the start-up does when the server process starts again.
    const LogCapture restarting;
    // Ends the busy period without an answer, so the clock must stop too, or its line would appear
    // in the log.
    tray->setState(Tray::Starting);
    tray->setClients(0);
    tray->setRealIP("", 0);
    EXPECT_EQ(restarting.output(), "[Tray] setClients: 1 -> 0\n")
        << "without the line of a change never answered";
    EXPECT_FALSE(tray->displayBusy());
    EXPECT_EQ(tray->menuShow(), 1) << "the menu closed for the change comes back";

    tray->setClients(1);
    tray->setState(Tray::Running);
    ASSERT_EQ(recorder.requests.size(), 2u);
    EXPECT_EQ(recorder.requests[1], (Request{true, 1584, 1184, false, true, 175, 2,
                                             "engine-start"}));
    ASSERT_TRUE(tray->displayBusy());
    answer(2);
    // The start request already carried the waiting change, so sending that one too would ask for
    // the same display twice.
    EXPECT_EQ(recorder.requests.size(), 2u) << "the request that waited is not sent as well";
}

// The announcement goes by the value passed in, the request by the clamped one. Setting 7 at size
// 4 is announced although the size stays 4, but asks for nothing, because the display is the one
// already asked for.
TEST_F(TrayDisplayRequestTest, TheTextSizeIsClampedStoredAndAskedFor)
{
    const struct
    {
        int stored;
        int v;
        int after;
        bool announced;
        int askedScale; // 0: nothing asked
    } rows[] = {
        {2, 2, 2, false, 0}, {2, 3, 3, true, 175}, {2, -1, 0, true, 100},
        {2, 9, 4, true, 200}, {4, 7, 4, true, 0},  {0, -3, 0, true, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.stored << " -> " << r.v);
        rebuild();
        // Stored before the server runs, so that the start request already has the scale of this
        // size.
        setPreset(r.stored);
        tray->setState(Tray::Running);
        Recorder recorder(*tray);
        int announced = 0;
        QObject::connect(tray.get(), &Tray::presetChanged, [&] { ++announced; });
        tray->setPreset(r.v);
        EXPECT_EQ(tray->preset(), r.after);
        EXPECT_EQ(QSettings().value("display/preset", 2).toInt(), r.after);
        EXPECT_EQ(announced, r.announced ? 1 : 0);
        if (r.askedScale == 0) {
            EXPECT_TRUE(recorder.requests.empty());
        } else {
            ASSERT_EQ(recorder.requests.size(), 1u);
            EXPECT_EQ(recorder.requests[0].scale, r.askedScale);
            EXPECT_EQ(recorder.requests[0].origin, "text-size");
        }
    }
}

// Extending needs the display, so it turns a switched-off one on, and going back to mirror turns
// it off again. Once the user switches the display off while extending, mirror leaves it as it is.
// The steps run on one controller, and each starts from the state the last one left.
TEST_F(TrayDisplayRequestTest, TheDisplaySwitchAndTheMirrorSwitchKeepEachOtherSound)
{
    tray->setState(Tray::Running);
    // Goes to the store and not through the controller, so no request is in flight when the steps
    // begin.
    store->setResEnable(false);
    Recorder recorder(*tray);
    int mirrorChanges = 0;
    int resChanges = 0;
    QObject::connect(tray.get(), &Tray::mirrorModeChanged, [&] { ++mirrorChanges; });
    QObject::connect(tray.get(), &Tray::resEnableChanged, [&] { ++resChanges; });
    const struct
    {
        const char* step;
        std::function<void(Tray&)> run;
        bool mirror;
        bool resEnable;
        // This and the next are totals since the start of the test, not counts for the step.
        int mirrorChanges;
        int resChanges;
        const char* origin; // null: nothing asked
    } steps[] = {
        {"mirror again", [](Tray& t) { t.userSetMirrorMode(true); }, true, false, 0, 0, nullptr},
        {"extend turns the display on", [](Tray& t) { t.userSetMirrorMode(false); }, false,
         true, 1, 1, "mirror-mode"},
        {"mirror turns it off again", [](Tray& t) { t.userSetMirrorMode(true); }, true, false, 2,
         2, "mirror-mode"},
        {"extend", [](Tray& t) { t.userSetMirrorMode(false); }, false, true, 3, 3,
         "mirror-mode"},
        {"the display on again", [](Tray& t) { t.setResEnable(true); }, false, true, 3, 3,
         nullptr},
        {"the user's own choice", [](Tray& t) { t.setResEnable(false); }, false, false, 3, 4,
         "best-for-kv4"},
        {"mirror keeps it", [](Tray& t) { t.userSetMirrorMode(true); }, true, false, 4, 4,
         "mirror-mode"},
        {"the display on", [](Tray& t) { t.setResEnable(true); }, true, true, 4, 5,
         "best-for-kv4"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Only the requests start afresh at each step; the signal counters go on.
        recorder.requests.clear();
        s.run(*tray);
        EXPECT_EQ(tray->mirrorMode(), s.mirror);
        EXPECT_EQ(tray->resEnable(), s.resEnable ? 1 : 0);
        EXPECT_EQ(QSettings().value("display/mirrorMode", true).toBool(), s.mirror);
        EXPECT_EQ(mirrorChanges, s.mirrorChanges);
        EXPECT_EQ(resChanges, s.resChanges);
        if (!s.origin) {
            EXPECT_TRUE(recorder.requests.empty());
            continue;
        }
        ASSERT_EQ(recorder.requests.size(), 1u);
        const Request& r = recorder.requests[0];
        EXPECT_EQ(r.origin, s.origin);
        EXPECT_EQ(r.enabled, s.resEnable);
        EXPECT_EQ(r.mirror, s.mirror);
        // A display switched off keeps the controls until the server answers.
        if (tray->displayBusy())
            answer(r.id);
    }
}

// A changed orientation asks for the display and the capture size in any case. An unchanged one
// does so only as the first report after a connection, and then without announcing a change.
TEST_F(TrayDisplayRequestTest, OrientationReportsAskForTheDisplayAndTheCaptureSize)
{
    const struct
    {
        const char* name;
        bool firstAfterConnect;
        bool old;
        bool v;
        bool announced;
        bool asked;
    } rows[] = {
        {"first report, unchanged", true, false, false, false, true},
        {"first report, portrait", true, false, true, true, true},
        {"later, unchanged", false, false, false, false, false},
        {"later, portrait", false, false, true, true, true},
        {"later, landscape", false, true, false, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        rebuild();
        // Comes before the server runs, so the old orientation is in place without a request from
        // the setter.
        tray->setPortrait(r.old);
        tray->setState(Tray::Running);
        // Connected after the start request, which therefore does not leave the controller busy;
        // the other way round, the orientation request would wait and the row would see none.
        if (r.firstAfterConnect)
            tray->setClients(1);
        Recorder recorder(*tray);
        int announced = 0;
        // Stays empty when the signal does not come, which a pair of zeros could not tell from a
        // report.
        std::optional<std::pair<int, int>> rescale;
        QObject::connect(tray.get(), &Tray::portraitChanged, [&] { ++announced; });
        QObject::connect(tray.get(), &Tray::reqRescale,
                         [&](int w, int h) { rescale = std::pair(w, h); });
        tray->setPortrait(r.v);
        EXPECT_EQ(tray->portrait(), r.v ? 1 : 0);
        EXPECT_EQ(announced, r.announced ? 1 : 0);
        if (!r.asked) {
            EXPECT_TRUE(recorder.requests.empty());
            EXPECT_FALSE(rescale);
            continue;
        }
        ASSERT_EQ(recorder.requests.size(), 1u);
        EXPECT_EQ(recorder.requests[0].origin, "orientation");
        EXPECT_EQ(recorder.requests[0].width, r.v ? 1184 : 1584);
        EXPECT_EQ(rescale, r.v ? std::pair(1184, 1584) : std::pair(1584, 1184));
    }
}

// Takes the URLs the desktop services are asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // QDesktopServices calls its handler by method name, so this must be invokable and keep the
    // name passed to setUrlHandler().
    Q_INVOKABLE void open(const QUrl& url) { urls.push_back(url.toString()); }

    std::vector<QString> urls;
};

TEST_F(TrayDisplayRequestTest, DisplaySettingsOpenThroughTheDesktopOrElseTheControlPanel)
{
    struct Started
    {
        QString program;
        QStringList arguments;
    };
    std::vector<Started> started;
    // Notes the command and reports success without starting anything. The function refers to a
    // local list, so it may only be called while this test runs.
    environment.startDetached = [&](const QString& program, const QStringList& arguments) {
        started.push_back({program, arguments});
        return true;
    };

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("ms-settings", &catcher, "open");
    build();
    tray->openDisplaySettings();
    // Taken back before the catcher goes out of scope, since the registration points to it and
    // holds for the whole process.
    QDesktopServices::unsetUrlHandler("ms-settings");
    EXPECT_EQ(catcher.urls, (std::vector<QString>{"ms-settings:display"}));
    EXPECT_TRUE(started.empty());

    std::vector<QString> refused;
    // Refuses the URL, which makes the controller fall back to the control panel. It is set before
    // the second build() so that the new controller gets it.
    environment.openUrl = [&](const QUrl& url) {
        refused.push_back(url.toString());
        return false;
    };
    build();
    tray->openDisplaySettings();
    EXPECT_EQ(refused, (std::vector<QString>{"ms-settings:display"}));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, "control.exe");
    EXPECT_EQ(started[0].arguments, QStringList{"desk.cpl"});
}

} // namespace
} // namespace Vonari

#include "TrayDisplayRequestTest.moc"
