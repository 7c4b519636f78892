/*
 * Loads QML components on their own in a small window and checks the properties, visible items and
 * pixels that result. A test wraps a snippet with partWindow, lets PartPage load it, asserts that
 * the load reported no problem, then sets properties on items found by their objectName and
 * compares. Several tests walk a table of rows over one reused item, so a row has to set every
 * input its expectations depend on. Values that follow directly from a property are read at once,
 * while fades and picture loads are awaited by running the event loop. The last test goes round
 * QML and opens the pictures straight from the resources.
 */
#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

// The setup window's parts drawn from inputs of the test's own: what a step shows in each of
// its phases, the port step's rules and dead end, the night sky's choice of picture and the
// completion sweep's glows and readiness.

namespace Vonari {
namespace SetupPartsTest {
namespace {

// Pastes the body unchanged inside a Window's braces, so it may hold one item or several. The
// near-black background matters to the tests that count pixels: #101014 is too dark to pass as
// white or orange, and its channels differ by only 4, so it does not count as tinted either.
QByteArray partWindow(const QByteArray& body)
{
    return "import QtQuick\nimport QtQuick.Layouts\nWindow {\n width: 420; height: 760\n"
           " color: '#101014'\n"
           + body + "\n}\n";
}

// The part described by the body, loaded alone in a dark window.
class PartPage
{
public:
    explicit PartPage(const QByteArray& body) : page(QStringLiteral("mac"), false)
    {
        // The result is kept instead of asserted here because a fatal gtest assertion returns from
        // its function and cannot stand in a constructor. Each test therefore has to assert that
        // problem is empty before it uses an item.
        problem = page.load(partWindow(body));
    }

    // Gives null when no item has that name, which callers must check before they dereference it.
    QQuickItem* item(const char* name) const { return page.item(name); }

    // Runs the event loop until the item's property reads the value.
    bool reads(const char* name, const char* property, const QVariant& value, int ms = 5000)
    {
        // Looked up once, before the wait: a missing item fails immediately instead of using up
        // the timeout, and the item found has to outlive the event loop's run.
        QQuickItem* found = item(name);
        // Enumerations and numbers read back as numbers, whatever type the item keeps them in.
        const bool numeric = value.typeId() == QMetaType::Int;
        // The property is read afresh on each try, so a value that is still animating or loading
        // gets its chance to arrive. The result is false if it has not done so within ms.
        return found != nullptr && serveUntil([&] {
                   const QVariant now = found->property(property);
                   return numeric ? now.toInt() == value.toInt() : now == value;
               }, ms);
    }

    ComponentWindow page;
    QString problem;
};

// One row of inputs and the flags they must give. With base phase 5 the step asks at 5, is busy at
// 6 and done at 7. It counts as complete from 7 onwards, so phase 8 is complete but no longer
// active or highlighted. A wait of -1 means the step owns no wait phase. The rows are filled by
// position, so the order of the fields must match the table.
struct StepPhase
{
    int wait;
    int phase;
    bool pulses;
    // The pulse needs both the asking phase and pulses: the two rows at phase 5 differ only in
    // that input. The wait phase makes a step active and highlighted without any of ask, busy or
    // done, and between wait 1 and base 5, as at phase 3, every flag is off.
    bool atWait, atAsk, atBusy, atDone, active, complete, highlighted, pulse;
};

// Base phase 5 throughout; the wait phase, where one is owned, is 1.
constexpr StepPhase kStepPhases[] = {
    {-1, 4, true, false, false, false, false, false, false, false, false},
    {-1, 5, true, false, true, false, false, true, false, true, true},
    {-1, 5, false, false, true, false, false, true, false, true, false},
    {-1, 6, true, false, false, true, false, true, false, true, false},
    {-1, 7, true, false, false, false, true, true, true, true, false},
    {-1, 8, true, false, false, false, false, true, true, false, false},
    {1, 1, true, true, false, false, false, true, false, true, false},
    {1, 3, true, false, false, false, false, false, false, false, false},
    {1, 14, true, false, false, false, false, true, true, false, false},
};

TEST(SetupStepCard, DerivesItsStateFromThePhase)
{
    PartPage page("SetupStep { objectName: 'step'; width: 400; basePhase: 5 }");
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("step");
    ASSERT_TRUE(step);
    for (const StepPhase& c : kStepPhases) {
        // All three inputs are set for each row because the same step is used throughout; an input
        // left out would keep the value of the row before. The flags are read straight afterwards,
        // with no event loop in between.
        step->setProperty("waitPhase", c.wait);
        step->setProperty("phase", c.phase);
        step->setProperty("pulses", c.pulses);
        const auto flag = [&](const char* name) { return step->property(name).toBool(); };
        SCOPED_TRACE(testing::Message() << "wait " << c.wait << " phase " << c.phase);
        EXPECT_EQ(flag("atWait"), c.atWait);
        EXPECT_EQ(flag("atAsk"), c.atAsk);
        EXPECT_EQ(flag("atBusy"), c.atBusy);
        EXPECT_EQ(flag("atDone"), c.atDone);
        EXPECT_EQ(flag("active"), c.active);
        EXPECT_EQ(flag("complete"), c.complete);
        EXPECT_EQ(flag("highlighted"), c.highlighted);
        EXPECT_EQ(flag("pulse"), c.pulse);
        // The card's display switches must follow the phase flags exactly: content while asking,
        // busy text while waiting, the continue button when done.
        EXPECT_EQ(flag("showContent"), c.atAsk);
        EXPECT_EQ(flag("busy"), c.atBusy);
        EXPECT_EQ(flag("showContinue"), c.atDone);
    }
}

// A step that owns both a wait phase and a base phase, so one snippet can reach all the
// appearances by changing phase alone. No continue text is given, which lets a test see the
// default.
constexpr char kStep[] = R"(
SetupStep {
    objectName: 'step'; width: 400; number: 2; basePhase: 5; waitPhase: 1; phase: 5
    title: 'Allow screen capture'
    description: ['First paragraph.', 'Second paragraph.']
    buttonText: 'Allow'; busyText: 'Waiting for permission'; doneText: 'Capture allowed'
}
)";

// Which named parts are visible at a phase. Phase 9 lies past the done phase 7: the tick and the
// done text stay, but the continue button has gone.
struct StepShows
{
    int phase;
    bool description, action, busyText, retry, doneText, continueButton, tick, waitMark;
};

constexpr StepShows kStepShows[] = {
    {1, false, false, false, false, false, false, false, true},
    {5, true, true, false, false, false, false, false, false},
    {6, false, false, true, true, false, false, false, false},
    {7, false, false, false, false, true, true, true, false},
    {9, false, false, false, false, true, false, true, false},
};

TEST(SetupStepCard, ShowsWhatEachPhaseAsksFor)
{
    PartPage page(kStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("step");
    ASSERT_TRUE(step);
    for (const StepShows& c : kStepShows) {
        step->setProperty("phase", c.phase);
        // A frame is rendered after the phase changes and before the items are inspected, so they
        // are judged in the state that was drawn.
        page.page.grab();
        SCOPED_TRACE(testing::Message() << "phase " << c.phase);
        const auto shown = [&](const char* name) {
            // isVisible also takes the parents into account, so a part inside a hidden container
            // reads as not shown. A part that does not exist reads the same way.
            QQuickItem* found = page.item(name);
            return found != nullptr && found->isVisible();
        };
        EXPECT_TRUE(shown("title"));
        EXPECT_EQ(shown("description"), c.description);
        EXPECT_EQ(shown("action"), c.action);
        EXPECT_EQ(shown("busyText"), c.busyText);
        EXPECT_EQ(shown("retry"), c.retry);
        EXPECT_EQ(shown("doneText"), c.doneText);
        EXPECT_EQ(shown("continue"), c.continueButton);
        EXPECT_EQ(shown("tick"), c.tick);
        // The number and the tick share the disc, so exactly one of them is visible in every
        // phase.
        EXPECT_EQ(shown("number"), !c.tick);
        EXPECT_EQ(shown("waitMark"), c.waitMark);
    }
    // Read after the last row, at phase 9, where neither part is shown. Both items therefore have
    // to exist while hidden, since they are dereferenced without a check.
    EXPECT_EQ(page.item("busyText")->property("text").toString(),
              QStringLiteral("Waiting for permission"));
    EXPECT_EQ(page.item("continue")->property("text").toString(), QStringLiteral("Continue"));
}

TEST(SetupStepCard, WaitMarkSitsInTheMiddleOfTheWholeCard)
{
    PartPage page(kStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("step");
    step->setProperty("phase", 1);
    page.page.grab();
    QQuickItem* mark = page.item("waitMark");
    ASSERT_TRUE(mark && mark->isVisible());
    // Mapped into the step's own coordinates, so the result does not depend on where the card
    // stands in the window. For the card 400 wide, the mark's centre must fall at x 200, within
    // half a unit.
    const QPointF centre = mark->mapToItem(step, QPointF(mark->width() / 2, mark->height() / 2));
    EXPECT_NEAR(centre.x(), step->width() / 2, 0.5);
    EXPECT_EQ(mark->width(), 22);
    EXPECT_TRUE(step->property("highlighted").toBool());
}

TEST(SetupStepCard, LoadingShowsOnlyTheCentredMarkInAShortCard)
{
    PartPage page(kStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("step");
    step->setProperty("loading", true);
    // Read directly after loading is set, so the height has to change in one go, not through an
    // animation. The 40 expected below for the mark's centre is half of this 80.
    EXPECT_EQ(step->height(), 80);
    QQuickItem* mark = page.item("loadingMark");
    ASSERT_TRUE(mark && mark->isVisible());
    const QPointF centre = mark->mapToItem(step, QPointF(mark->width() / 2, mark->height() / 2));
    EXPECT_NEAR(centre.x(), step->width() / 2, 0.5);
    EXPECT_NEAR(centre.y(), 40, 0.5);
    // The title is awaited, unlike the height, because it turns invisible only once its fade has
    // ended.
    EXPECT_TRUE(page.reads("title", "visible", false)) << "the row fades out";
}

// Inputs first, then the expected state. In this step busy goes with showContent: both are true
// while it explains or has failed, and both drop while loading. That differs from the plain step,
// whose content belongs to the asking phase. The warning holds until the step is complete, through
// either killSuccess or the done phase.
struct PortStepCase
{
    const char* name;
    bool killSuccess, killFailed, loading, resolved;
    bool warning, complete, busy, showContinue;
    const char* continueText;
    const char* title;
    bool failedBlock;
};

constexpr PortStepCase kPortStepCases[] = {
    {"explaining", false, false, false, false, true, false, true, false, "Continue",
     "Another app prevented Brevane Link from starting", false},
    {"loading", false, false, true, false, true, false, false, false, "Continue",
     "Another app prevented Brevane Link from starting", false},
    {"failed", false, true, false, false, true, false, true, false, "Continue",
     "Another app prevented Brevane Link from starting", true},
    {"failed and loading", false, true, true, false, true, false, false, false, "Continue",
     "Another app prevented Brevane Link from starting", false},
    {"ended", true, false, false, false, false, true, false, true, "Continue", "Other app closed",
     false},
    {"resolved", false, false, false, true, false, true, false, true, "Get Started",
     "Successfully Started", false},
};

// With base phase 11 the done phase is 13, two further on, just as 5 leads to 7 in the plain step.
constexpr char kPortStep[] = R"(
SetupPortConflict {
    objectName: 'port'; width: 400; basePhase: 11; phase: 11
    processName: 'node.exe'; processUser: 'ana'; killCommand: 'taskkill /F /PID 4242'
}
)";

TEST(SetupPortStepCard, FollowsTheConflictsOutcome)
{
    PartPage page(kPortStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("port");
    ASSERT_TRUE(step);
    for (const PortStepCase& c : kPortStepCases) {
        SCOPED_TRACE(c.name);
        step->setProperty("killSuccess", c.killSuccess);
        step->setProperty("killFailed", c.killFailed);
        step->setProperty("loading", c.loading);
        // The resolved case is no property of the step but its done phase. It differs from a
        // successful kill in its title and in offering Get Started instead of Continue.
        step->setProperty("phase", c.resolved ? 13 : 11);
        const auto flag = [&](const char* name) { return step->property(name).toBool(); };
        EXPECT_EQ(flag("warning"), c.warning);
        EXPECT_EQ(flag("complete"), c.complete);
        EXPECT_EQ(flag("busy"), c.busy);
        EXPECT_EQ(flag("showContent"), c.busy);
        EXPECT_EQ(flag("showContinue"), c.showContinue);
        EXPECT_EQ(step->property("continueText").toString(), QLatin1String(c.continueText));
        EXPECT_EQ(step->property("title").toString(), QLatin1String(c.title));
        EXPECT_EQ(step->property("buttonText").toString(), QStringLiteral("Force quit other app"));
        EXPECT_TRUE(step->isVisible()) << "highlighted from its base to its done phase";
        // The visibility of the inner parts is checked only for rows that are not loading; the
        // loading rows are judged by their properties alone.
        if (!c.loading) {
            page.page.grab();
            EXPECT_EQ(page.item("failedBlock")->isVisible(), c.failedBlock);
            EXPECT_EQ(page.item("retry")->isVisible(), c.busy) << "Retry stays while it explains";
        }
    }
    // Phase 14 is the first one after done, so it pins the end of the range in which the card is
    // visible.
    step->setProperty("phase", 14);
    EXPECT_FALSE(step->isVisible()) << "past its phases the port step goes";
}

TEST(SetupPortStepCard, DeadEndShowsTheCommandInOrange)
{
    PartPage page(kPortStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("port");
    step->setProperty("killFailed", true);
    // This one frame serves the pixel count further down, so killFailed has to be set before it is
    // taken.
    const QImage frame = page.page.grab();
    QQuickItem* command = page.item("command");
    ASSERT_TRUE(command && command->isVisible());
    EXPECT_EQ(command->property("text").toString(), QStringLiteral("taskkill /F /PID 4242"));
    EXPECT_EQ(command->property("color").value<QColor>(), QColor(QStringLiteral("#ff8800")));
    EXPECT_EQ(command->property("font").value<QFont>().family(), QStringLiteral("Menlo"))
        << "asked for by name; fontconfig picks what stands in";

    QQuickItem* box = page.item("commandBox");
    const QRectF area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    // Item geometry is in logical units but the grabbed frame is in device pixels. At a ratio of
    // 2, a box spanning y 100 to 130 covers frame rows 200 to 259.
    const qreal ratio = page.page.window()->effectiveDevicePixelRatio();
    int orange = 0;
    for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y) {
        for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) {
            const QColor pixel = frame.pixelColor(x, y);
            // Each matching pixel adds one. #ff8800 is 255, 136, 0 and lies well inside the
            // bounds, which leave room for the blended edges of thin glyphs. White fails on green
            // and blue, and the dark background fails on red.
            orange += pixel.red() > 180 && pixel.green() > 80 && pixel.green() < 160
                   && pixel.blue() < 60;
        }
    }
    EXPECT_GT(orange, 20) << "the command is drawn in orange inside its box";
}

TEST(SetupPortStepCard, ItsButtonsLeadOnAndItsRetryRetries)
{
    PartPage page(kPortStep);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* step = page.item("port");
    // The step is held as a QQuickItem, whose C++ class does not declare these signals, so the
    // spies have to connect by signature string instead of by member pointer.
    QSignalSpy primary(step, SIGNAL(primaryClicked()));
    QSignalSpy retry(step, SIGNAL(retryClicked()));
    // Draws a frame first, so that the button has its place before its centre is worked out. A
    // failed assertion leaves only the lambda, not the test, so the count after the call is still
    // compared. Scene coordinates are what mouseClick expects, hence no scaling by the pixel
    // ratio.
    const auto click = [&](const char* name) {
        page.page.grab();
        QQuickItem* button = page.item(name);
        ASSERT_TRUE(button && button->isVisible()) << name;
        const QPointF centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(page.page.window(), Qt::LeftButton, {}, centre.toPoint());
    };
    click("action");
    EXPECT_EQ(primary.count(), 1);
    click("retry");
    EXPECT_EQ(retry.count(), 1);
    // The continue button appears once the kill has succeeded, so the action and retry buttons
    // have to be clicked before this.
    step->setProperty("killSuccess", true);
    click("continue");
    // The action and continue buttons emit the same signal. A total of exactly 2 also shows that
    // the click on retry did not raise it.
    EXPECT_EQ(primary.count(), 2);
}

TEST(SetupWaitMarkLook, IsWhiteWithAndWithoutEffects)
{
    for (const bool effect : {true, false}) {
        SCOPED_TRACE(effect ? "through the effect" : "from the palette");
        PartPage page("SetupWaitMark { objectName: 'mark'; x: 20; y: 20; width: 44; height: 44;"
                      " throughEffect: " + QByteArray(effect ? "true" : "false") + " }");
        ASSERT_EQ(page.problem, QString());
        // layer is a grouped property, reached from C++ as an object of its own. Checking it
        // confirms that the two passes really take different drawing paths before the colours are
        // compared.
        EXPECT_EQ(page.item("mark")->property("layer").value<QObject*>()->property("enabled").toBool(),
                  effect);
        // The indicator fades in as it starts to run.
        const qreal ratio = page.page.window()->effectiveDevicePixelRatio();
        int white = 0;
        int tinted = 0;
        // Both counters start again with every frame and are captured by reference, so after the
        // wait they describe the last frame grabbed and not a sum over all of them.
        serveUntil([&] {
            const QImage frame = page.page.grab();
            white = 0;
            tinted = 0;
            // The mark stands at 20 and is 44 wide and high, so 20 to 64 covers exactly its
            // square, scaled to device pixels.
            for (int y = int(20 * ratio); y < int(64 * ratio); ++y) {
                for (int x = int(20 * ratio); x < int(64 * ratio); ++x) {
                    const QColor pixel = frame.pixelColor(x, y);
                    // Tint is measured as the distance between channels, which makes white, grey
                    // and half-faded edges all pass; only a real hue moves red or green more than
                    // 40 away from blue.
                    white += pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200;
                    tinted += std::abs(pixel.red() - pixel.blue()) > 40
                           || std::abs(pixel.green() - pixel.blue()) > 40;
                }
            }
            return white > 10;
        });
        EXPECT_GT(white, 10) << "the indicator shows white";
        EXPECT_EQ(tinted, 0) << "no colour of the platform's is left";
    }
}

TEST(SetupIndicatorDisc, LitDiscTakesTheAmberAndTheTickReplacesTheNumber)
{
    PartPage page("Row { x: 10; y: 10; spacing: 10\n"
                  " SetupIndicator { objectName: 'idle'; number: 1 }\n"
                  " SetupIndicator { objectName: 'lit'; number: 2; active: true }\n"
                  " SetupIndicator { objectName: 'done'; number: 3; active: true;"
                  " complete: true }\n}");
    ASSERT_EQ(page.problem, QString());
    // The lit colour is awaited, while the idle disc's transparent fill has to be there from the
    // start.
    EXPECT_TRUE(page.reads("lit", "color", QColor(QStringLiteral("#d4820a"))));
    EXPECT_EQ(page.item("idle")->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(page.item("idle")->width(), 26);
    QQuickItem* done = page.item("done");
    // Every disc has a tick and a number under the same names, so the search starts from the disc
    // itself; a search of the whole page could not tell which one it had found. This disc is
    // active and complete at once, and complete decides what is drawn.
    EXPECT_TRUE(done->findChild<QQuickItem*>(QStringLiteral("tick"))->isVisible());
    EXPECT_FALSE(done->findChild<QQuickItem*>(QStringLiteral("number"))->isVisible());
    EXPECT_FALSE(page.item("lit")->findChild<QQuickItem*>(QStringLiteral("tick"))->isVisible());
}

// The line between cards and the buttons, in their fixed colours.
TEST(SetupSmallParts, TakeTheirColoursFromTheirState)
{
    PartPage page("Column { width: 300\n"
                  " SetupConnector { objectName: 'lit'; width: 300; active: true;"
                  " belowHighlighted: true }\n"
                  " SetupConnector { objectName: 'dim'; width: 300 }\n"
                  " SetupButton { objectName: 'primaryButton'; width: 300; text: 'Allow' }\n"
                  " SetupButton { objectName: 'secondaryButton'; width: 300; text: 'Retry';"
                  " secondary: true }\n"
                  " SetupComplete { objectName: 'complete' }\n}");
    ASSERT_EQ(page.problem, QString());
    const auto colour = [&](const char* name, const char* property) {
        return page.item(name)->property(property).value<QColor>();
    };
    EXPECT_EQ(colour("lit", "lineColor"), QColor::fromRgbF(0.85f, 0.55f, 0.15f, 0.3f));
    // Built from fractions because QColor keeps 16 bits per channel and compares them exactly. An
    // alpha of 0.06 is stored as 3932, whereas the nearest hex value, 0f, would be stored as 3855
    // and not be equal.
    EXPECT_EQ(colour("dim", "lineColor"), QColor::fromRgbF(1, 1, 1, 0.06f));
    QQuickItem* line = page.item("lit")->findChild<QQuickItem*>(QStringLiteral("line"));
    EXPECT_EQ(line->x(), 26);
    EXPECT_EQ(line->width(), 1.5);
    EXPECT_EQ(line->height(), 14);

    EXPECT_EQ(page.item("primaryButton")->height(), 28);
    EXPECT_EQ(colour("primaryButton", "color"), QColor::fromRgbF(0.85f, 0.55f, 0.15f, 0.15f));
    EXPECT_EQ(colour("secondaryButton", "color").alpha(), 0);
    QQuickItem* label = page.item("primaryButton")->findChild<QQuickItem*>(QStringLiteral("buttonLabel"));
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(QStringLiteral("#e8a020")));

    EXPECT_FALSE(page.item("complete")->isVisible()) << "hidden until shown";
    page.item("complete")->setProperty("show", true);
    // The 1.0 has to stay a floating-point value. An integer 1 would make reads compare whole
    // numbers, and an opacity still on its way up could then round to 1 and end the wait early.
    EXPECT_TRUE(page.reads("complete", "opacity", 1.0)) << "fades in";
}

struct SkyChoice
{
    int height;
    const char* picture;
};

// The heights sit on both sides of each switch. Going by the heights in the file names, the
// nearest picture wins: 700 and 875 meet at 787.5, so 787 takes the first and 788 the second. An
// exact midpoint goes to the larger one, as 965 does between 875 and 1055, and 1235 between 1055
// and 1415.
constexpr SkyChoice kSkyChoices[] = {
    {600, "qrc:/setup-bg-700.png"},   {787, "qrc:/setup-bg-700.png"},
    {788, "qrc:/setup-bg-875.png"},   {964, "qrc:/setup-bg-875.png"},
    {965, "qrc:/setup-bg-1055.png"},  {1234, "qrc:/setup-bg-1055.png"},
    {1235, "qrc:/setup-bg-1415.png"}, {2160, "qrc:/setup-bg-1415.png"},
};

TEST(SetupBackgroundSky, PicksThePictureBakedForTheWindowsHeight)
{
    PartPage page("SetupBackground { objectName: 'sky'; windowWidth: 760; windowHeight: 700;"
                  " backgroundOffset: 12 }");
    ASSERT_EQ(page.problem, QString());
    QQuickItem* sky = page.item("sky");
    for (const SkyChoice& c : kSkyChoices) {
        sky->setProperty("windowHeight", c.height);
        EXPECT_EQ(sky->property("source").toUrl().toString(), QLatin1String(c.picture))
            << c.height;
        EXPECT_EQ(sky->height(), c.height) << "stretched over the whole window";
        // The source changes at once but the picture may load later, so its status is awaited; 1
        // is Image.Ready.
        EXPECT_TRUE(page.reads("sky", "status", 1)) << c.picture << " loads";
        // Drawn as wide as the window, so that only the height is stretched.
        EXPECT_EQ(sky->property("sourceSize").toSize().width(), 760) << c.picture;
    }
    EXPECT_EQ(sky->x(), 12) << "the offset slides the sky in from the right";
    EXPECT_EQ(sky->y(), 0);
    sky->setProperty("backgroundOpacity", 0);
    EXPECT_FALSE(sky->isVisible());
}

struct Swell
{
    double swell;
    double w25, w50, w75, w100;
};

constexpr Swell kSwells[] = {
    {0, 0, 0, 0, 0},
    {0.2, 1, 0, 0, 0},
    {0.6, 0, 0.6, 0.4, 0},
    {1, 0, 0, 0, 1},
};

constexpr char kSwoosh[] =
    "SetupSwoosh { objectName: 'swoosh'; width: 380; height: 760; active: true;"
    " sweepPosition: 300; sweepOpacity: 0.8 }";

TEST(SetupSwooshSweep, BackGlowsCrossFadeAsTheSweepSwells)
{
    PartPage page(kSwoosh);
    ASSERT_EQ(page.problem, QString());
    QQuickItem* swoosh = page.item("swoosh");
    for (const Swell& c : kSwells) {
        SCOPED_TRACE(testing::Message() << "swell " << c.swell);
        swoosh->setProperty("sweepSwell", c.swell);
        const auto glow = [&](const char* name) { return page.item(name)->opacity(); };
        // The share is scaled by the swell itself and by a ceiling of 0.92. At swell 0.6, back50
        // must reach 0.6 * 0.92 * 0.6 = 0.3312 and back75 0.2208; at swell 0 every glow is gone,
        // whatever its share.
        EXPECT_NEAR(glow("back25"), c.swell * 0.92 * c.w25, 1e-6);
        EXPECT_NEAR(glow("back50"), c.swell * 0.92 * c.w50, 1e-6);
        EXPECT_NEAR(glow("back75"), c.swell * 0.92 * c.w75, 1e-6);
        EXPECT_NEAR(glow("back100"), c.swell * 0.92 * c.w100, 1e-6);
    }
    QQuickItem* main = page.item("main");
    // Read while the swell is still 1 from the last row: the main picture follows sweepOpacity
    // alone.
    EXPECT_NEAR(main->opacity(), 0.8, 1e-6);
    EXPECT_NEAR(main->height(), 900.0 * 380 / 760, 1e-6);
    // The picture is placed by its centre, 110 below sweepPosition. With the height of 450 checked
    // above, the centre at 410 puts its top edge at 185.
    EXPECT_NEAR(main->y() + main->height() / 2, 300 + 110, 1e-6);
}

TEST(SetupSwooshSweep, BecomesReadyAndThenDecodesTheGuidesPictures)
{
    PartPage page(kSwoosh);
    ASSERT_EQ(page.problem, QString());
    // allReady needs the five sweep pictures and the guide's pictures together, so once it holds
    // the summary can be compared without another wait.
    EXPECT_TRUE(page.reads("swoosh", "allReady", true));
    EXPECT_EQ(page.item("swoosh")->property("statusSummary").toString(),
              QStringLiteral("main=1,back25=1,back50=1,back75=1,back100=1,guideReady=true"));
}

// A sweep picture lost and found again: the guide's pictures go with it and count afresh.
TEST(SetupSwooshSweep, GuideIsReadyAgainAfterTheSweepWasNotReadyForAWhile)
{
    PartPage page(kSwoosh);
    ASSERT_EQ(page.problem, QString());
    ASSERT_TRUE(page.reads("swoosh", "allReady", true));
    QQuickItem* back50 = page.item("back50");
    // Kept as the variant that was read, so that putting it back restores precisely the same
    // source.
    const QVariant source = back50->property("source");
    back50->setProperty("source", QStringLiteral("qrc:/setup-swoosh-back-missing.png"));
    ASSERT_TRUE(page.reads("swoosh", "ready", false));
    // Checked without waiting: guideReady has to fall together with ready, or a stale true would
    // let allReady return before the guide's pictures were loaded again.
    EXPECT_FALSE(page.item("swoosh")->property("guideReady").toBool())
        << "no guide picture is held any more";
    back50->setProperty("source", source);
    EXPECT_TRUE(page.reads("swoosh", "allReady", true))
        << page.item("swoosh")->property("statusSummary").toString().toStdString();
}

TEST(SetupSwooshSweep, SummaryNamesAPictureThatIsMissing)
{
    PartPage page(kSwoosh);
    ASSERT_EQ(page.problem, QString());
    // Only one of the five is broken, which shows that the summary reports each picture by itself:
    // back50 turns to 3, Image.Error, while the others still reach 1. The guide stays unready
    // because it depends on the whole sweep.
    page.item("back50")->setProperty("source", QStringLiteral("qrc:/setup-swoosh-back-missing.png"));
    const QString expected =
        QStringLiteral("main=1,back25=1,back50=3,back75=1,back100=1,guideReady=false");
    EXPECT_TRUE(page.reads("swoosh", "statusSummary", expected))
        << page.item("swoosh")->property("statusSummary").toString().toStdString();
    EXPECT_FALSE(page.item("swoosh")->property("ready").toBool());
    EXPECT_FALSE(page.item("swoosh")->property("allReady").toBool());
}

TEST(SetupPictures, EveryPictureLoads)
{
    const char* const names[] = {
        "setup-bg-700", "setup-bg-875", "setup-bg-1055", "setup-bg-1415", "setup-swoosh-main",
        "setup-swoosh-back-25", "setup-swoosh-back-50", "setup-swoosh-back-75",
        "setup-swoosh-back-100", "guide-dew-glow", "guide-dew-core", "guide-ember",
        "guide-droplet-cool", "guide-droplet-neutral", "guide-droplet-warm",
        "guide-flare-ghost-0", "guide-flare-ghost-1", "guide-flare-ghost-2", "guide-flare-ghost-3",
        "guide-flare-ghost-4", "guide-flare-ghost-5", "guide-flare-ghost-6"};
    for (const char* name : names) {
        const QImage picture(QStringLiteral(":/%1.png").arg(QLatin1String(name)));
        // Needed besides the size check below: if a picture and its twin were both missing, each
        // would measure 0 by 0 and the doubled size would still match.
        EXPECT_FALSE(picture.isNull()) << name;
        const QImage twin(QStringLiteral(":/%1@2x.png").arg(QLatin1String(name)));
        // The @2x twin must be exactly twice as large in both directions, so that it covers the
        // same logical area on a dense screen. A missing twin measures 0 by 0 and fails here.
        EXPECT_EQ(twin.size(), picture.size() * 2) << name;
    }
    EXPECT_EQ(QImage(QStringLiteral(":/setup-bg-1415.png")).height(), 1415);
    // The skies are drawn at the window's width: only their height is stretched to the window.
    for (const char* sky : {"setup-bg-700", "setup-bg-875", "setup-bg-1055", "setup-bg-1415"})
        EXPECT_EQ(QImage(QStringLiteral(":/%1.png").arg(QLatin1String(sky))).width(), 760) << sky;
}

} // namespace
} // namespace SetupPartsTest
} // namespace Vonari
