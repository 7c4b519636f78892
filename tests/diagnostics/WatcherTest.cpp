/*
 * Runs windows through shows, hides and activations under a hand-driven clock and compares what
 * the watcher logs with expected lines. The tests that log do so inside runInFreshProcess, attach
 * names with watchWindow and read the result back through uiLines or logLines; the flags tests
 * call windowFlagsText directly. noteOf splits a note line into its parts, and the time test and
 * the loop test work out their expectations from those parts. Expose, focus and application state
 * changes arrive through the event loop, so tests that depend on them wait with serveUntil before
 * reading the log.
 */
#include "WatchedWindows.h"

#include "diagnostics/Watcher.h"
#include "support/FreshProcess.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"

#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using std::chrono::milliseconds;

// Upper limit for the serveUntil waits of these tests, in real time; the manual clock does not
// move while they wait.
constexpr int kWatchWaitMs = 10000;

// A note line, "I <name> <text> (+<delta>ms)".
struct Note
{
    QString name;
    QString text;
    qint64 delta = 0;
};

std::optional<Note> noteOf(const QString& line)
{
    // \S+ ends the name at the first space, so names given to watchWindow must hold none if their
    // notes are to be parsed. The suffix is anchored at the end, which lets the text itself
    // contain spaces and parentheses.
    static const QRegularExpression pattern(QStringLiteral(R"(^I (\S+) (.*) \(\+(\d+)ms\)$)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return Note{match.captured(1), match.captured(2), match.captured(3).toLongLong()};
}

// Looks for an exact name and text while ignoring the delta; the deltas are checked separately
// once the steps are done.
bool hasNote(const QStringList& lines, const QString& nameAndText)
{
    for (const QString& line : lines) {
        const std::optional<Note> note = noteOf(line);
        if (note && note->name + u' ' + note->text == nameAndText)
            return true;
    }
    return false;
}

// One step of a window's life: the clock moves on, something happens to the windows, and the
// step waits for the notes it must bring.
struct Step
{
    // Added to the clock before the action runs, so the notes of the action carry the new time.
    int advanceMs;
    std::function<void()> action;
    QStringList awaited; // "<name> <text>" of notes
};

// The steps run at clock times 0, 300, 340, 365 and 372. Each window has its own reckoning: the
// first note of "second" comes at 300 and must still say +0ms, since no note of that window came
// before it.
TEST(WindowWatcher, NotesCarryTheTimeSinceTheWindowsPreviousNote)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> first = bench.window(QStringLiteral("Title"));
        const std::unique_ptr<QQuickWindow> second = bench.window();
        ASSERT_TRUE(first && second);
        watchWindow(first.get(), QStringLiteral("first"));
        watchWindow(second.get(), QStringLiteral("second"));
        EXPECT_EQ(uiLines(), (QStringList{"I first watching, flags=Window visible=0 exposed=0",
                                          "I second watching, flags=Window visible=0 exposed=0"}));

        // The first note reads the clock first, so it is written at the clock's time 0.
        const Step steps[] = {
            {0,
             [&] { first->show(); },
             {"first visible=1 exposed=0 geom=200x100+30+40", "first visibility=windowed",
              "first expose exposed=1", "first sceneGraphInitialized"}},
            {300,
             [&] { second->show(); },
             {"second visible=1 exposed=0 geom=200x100+30+40", "second expose exposed=1",
              "second sceneGraphInitialized"}},
            {40, [&] { first->requestActivate(); }, {"first active=1"}},
            {25,
             [&] { first->hide(); },
             {"first visible=0 exposed=1 geom=200x100+30+40", "first visibility=hidden",
              "first expose exposed=0", "first active=0"}},
            {7, [&] { second->hide(); }, {"second visible=0 exposed=1 geom=200x100+30+40"}},
        };
        // A note with the clock time of the step in which it was read, from which the expected
        // delta is worked out later.
        struct Written
        {
            Note note;
            qint64 at;
        };
        std::vector<Written> written;
        qint64 now = 0;
        // Index of the first line not yet attributed to a step. It starts behind the two watching
        // lines, which carry no delta.
        qsizetype seen = uiLines().size();
        for (const Step& step : steps) {
            bench.clock.advance(milliseconds(step.advanceMs));
            now += step.advanceMs;
            step.action();
            // Asks for the awaited notes in whatever order they come. Further notes are allowed
            // here and have their deltas checked like the others.
            const auto arrived = [&] {
                const QStringList fresh = uiLines().mid(seen);
                for (const QString& awaited : step.awaited) {
                    if (!hasNote(fresh, awaited))
                        return false;
                }
                return true;
            };
            ASSERT_TRUE(serveUntil(arrived, kWatchWaitMs))
                << "at " << now << "ms:\n"
                << uiLines().mid(seen).join('\n').toStdString();
            // One snapshot serves both the loop and the new value of seen; with two calls, a line
            // logged in between could be skipped.
            const QStringList lines = uiLines();
            for (const QString& line : lines.mid(seen)) {
                if (const std::optional<Note> note = noteOf(line))
                    written.push_back({*note, now});
            }
            seen = lines.size();
        }

        // Time of the last note per window name. Notes that follow another of the same window
        // within one step expect 0, because the clock stands still during a step.
        std::map<QString, qint64> previous;
        for (const Written& entry : written) {
            const auto before = previous.find(entry.note.name);
            const qint64 expected = before == previous.end() ? 0 : entry.at - before->second;
            EXPECT_EQ(entry.note.delta, expected)
                << entry.note.name.toStdString() << ' ' << entry.note.text.toStdString()
                << " at " << entry.at << "ms";
            previous[entry.note.name] = entry.at;
        }
    });
}

// The two numbers of a LOOP line: how many visibility changes it counted and the time from the
// oldest to the newest of them.
struct LoopReport
{
    int changes;
    int spanMs;
};

struct LoopCase
{
    const char* name;
    std::vector<int> changesAtMs; // clock times of the visibility changes
    // Expected reports in log order; an empty list also means that uiLoopDetected must stay false.
    std::vector<LoopReport> reports;
};

// Both ends count when untilMs is a multiple of the step: every(300, 1500) gives 0, 300, 600, 900,
// 1200 and 1500, six times. stepMs must be positive, or the loop would not end.
std::vector<int> every(int stepMs, int untilMs)
{
    std::vector<int> times;
    for (int at = 0; at <= untilMs; at += stepMs)
        times.push_back(at);
    return times;
}

// Takes head by value because it is the copy that grows and is returned.
std::vector<int> concatenated(std::vector<int> head, const std::vector<int>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The rows fix two limits: six changes spanning at most 2000ms make a report, and the next report
// needs 5000ms since the last. With a change every 300ms, the first report falls at 1500 and the
// next may come from 6500 on, so at 6600; the changes from 4800 to 6600 lie within 2000ms, which
// gives 7 changes over 1800ms. At 401ms steps six changes span 2005ms and nothing is reported.
const LoopCase kLoopCases[] = {
    {"ThreeShowsAndHides", every(300, 1500), {{6, 1500}}},
    {"SeventhChangeSoonAfter", concatenated(every(300, 1500), {1600}), {{6, 1500}}},
    {"ChangesGoingOnPastTheGap", every(300, 7200), {{6, 1500}, {7, 1800}}},
    {"FiveInEveryTwoSeconds", every(401, 10025), {}},
    {"SixSpanningTwoSecondsExactly", every(400, 2000), {{6, 2000}}},
    {"NextReportAtTheGapExactly",
     concatenated(std::vector<int>(6, 100), std::vector<int>(6, 5100)),
     {{6, 0}, {6, 0}}},
    // A report at the clock's time 0 still holds the next one back.
    {"SixAtTheClocksStart", concatenated(std::vector<int>(6, 0), std::vector<int>(6, 100)),
     {{6, 0}}},
};

class LoopDetector : public testing::TestWithParam<LoopCase>
{
};

// Toggles the window at the given times, then walks the log once from the top. Notes are gathered
// on the way, so at a report line the list holds just what was logged before it, and the history
// expected below the report can be built from it.
TEST_P(LoopDetector, ReportsWithTheWindowsRecentHistory)
{
    const LoopCase& c = GetParam();
    runInFreshProcess([&c] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> window = bench.window();
        ASSERT_TRUE(window);
        watchWindow(window.get(), QStringLiteral("looper"));
        int now = 0;
        for (const int at : c.changesAtMs) {
            // Repeated times advance the clock by 0, which puts several changes at the same
            // instant. The times must not decrease.
            bench.clock.advance(milliseconds(at - now));
            now = at;
            window->setVisible(!window->isVisible());
        }
        EXPECT_EQ(uiLoopDetected(), !c.reports.empty());

        // Every report is followed by the notes before it, the newest 24 at most.
        const QStringList lines = uiLines();
        // Note texts in the form the history prints, "+300ms visible=0 ...". The list is not
        // emptied after a report, so a later history may reach back past an earlier one.
        QStringList notes;
        std::vector<LoopReport> reports;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (const std::optional<Note> note = noteOf(lines[i])) {
                notes.append(QStringLiteral("+%1ms ").arg(note->delta) + note->text);
                continue;
            }
            static const QRegularExpression report(QStringLiteral(
                R"(^E LOOP looper changed visibility (\d+) times in (\d+)ms; recent history follows$)"));
            const QRegularExpressionMatch match = report.match(lines[i]);
            // Passes over the watching line and the "E   loop| " lines, which are neither notes
            // nor reports.
            if (!match.hasMatch())
                continue;
            reports.push_back({match.captured(1).toInt(), match.captured(2).toInt()});
            // With 30 notes this starts at index 6 and takes 24; with fewer than 24 it starts at 0
            // and takes them all.
            const QStringList history = notes.mid(qMax(qsizetype(0), notes.size() - 24));
            QStringList expected;
            for (const QString& entry : history)
                expected.append(QStringLiteral("E   loop| ") + entry);
            EXPECT_EQ(lines.mid(i + 1, history.size()), expected) << "report " << reports.size();
        }
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(reports.size(), c.reports.size()) << lines.join('\n').toStdString();
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].changes, c.reports[i].changes) << "report " << i;
            EXPECT_EQ(reports[i].spanMs, c.reports[i].spanMs) << "report " << i;
        }
    });
}

// GoogleTest builds the test name from this string, so the case names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(WindowWatcher, LoopDetector, testing::ValuesIn(kLoopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The attachment order, beta, gone, alpha, item, differs from the creation order, so the expected
// rows show which of the two the summary follows.
TEST(WindowWatcher, SummaryListsTheLiveWatchersInTheOrderOfAttachment)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> alpha = bench.window();
        const std::unique_ptr<QQuickWindow> beta = bench.window();
        std::unique_ptr<QQuickWindow> gone = bench.window();
        ASSERT_TRUE(alpha && beta && gone);
        // A plain QObject still gets a watcher and a summary row; its counts and states stay 0.
        QObject notAWindow;
        watchWindow(beta.get(), QStringLiteral("beta"));
        watchWindow(gone.get(), QStringLiteral("gone"));
        watchWindow(alpha.get(), QStringLiteral("alpha"));
        // A second attachment to the same window makes no new watcher and leaves the first name in
        // force, as the label check below confirms.
        watchWindow(beta.get(), QStringLiteral("again"));
        watchWindow(&notAWindow, QStringLiteral("item"));
        watchWindow(nullptr, QStringLiteral("nothing"));
        EXPECT_EQ(windowLabel(beta.get()), QStringLiteral("beta"));

        beta->show();
        // Waits for the expose before hiding; otherwise the later wait for beta not being exposed
        // could be met before beta had ever been exposed.
        ASSERT_TRUE(serveUntil([&] { return beta->isExposed(); }, kWatchWaitMs));
        beta->hide();
        alpha->show();
        gone->show();
        // Destroying the window takes its row out of the summary, although it was watched and
        // shown.
        gone.reset();
        ASSERT_TRUE(serveUntil([&] { return alpha->isExposed() && !beta->isExposed(); }, kWatchWaitMs));

        // The header goes to the "diag" log while the rows go to the ui log, so the two are
        // checked apart.
        const qsizetype before = logLines("diag").size();
        uiSummary();
        EXPECT_EQ(logLines("diag").mid(before), QStringList{"I ---- ui summary ----"});
        const QStringList lines = uiLines();
        const QStringList expected{
            "I beta shows=1 hides=1 visible=0 exposed=0",
            "I alpha shows=1 hides=0 visible=1 exposed=1",
            "I item shows=0 hides=0 visible=0 exposed=0",
            "I loopDetected=0",
        };
        // Compares the tail alone, because the notes from attaching, showing and hiding come
        // first.
        EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
        // beta, gone, alpha and item make four; the repeated attachment and the null object add
        // none.
        EXPECT_EQ(lines.filter(QStringLiteral("watching")).size(), 4)
            << "one watching line for each watcher made";
    });
}

TEST(WindowWatcher, SummaryWithoutWatchersHasTheHeaderAndTheLoopFlag)
{
    runInFreshProcess([] {
        openUiLog(false);
        uiSummary();
        // Skips the one line that the "diag" log already holds before the summary.
        EXPECT_EQ(logLines("diag").mid(1), QStringList{"I ---- ui summary ----"});
        EXPECT_EQ(uiLines(), QStringList{"I loopDetected=0"});
    });
}

TEST(WindowWatcher, FocusLineNamesTheWindowByItsWatcher)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        watchApplication();
        // The second call must not double the lines: the exact lists at the end would then hold
        // each focus and state line twice.
        watchApplication();
        // The title differs from the watcher's name, so "probe" in the focus line can come from
        // the watcher alone.
        const std::unique_ptr<QQuickWindow> window = bench.window(QStringLiteral("Title"));
        ASSERT_TRUE(window);
        watchWindow(window.get(), QStringLiteral("probe"));
        window->show();
        window->requestActivate();
        ASSERT_TRUE(serveUntil([] { return uiLines().contains("I focus -> probe"); }, kWatchWaitMs))
            << uiLines().join('\n').toStdString();
        window->hide();
        ASSERT_TRUE(serveUntil([] { return uiLines().contains("I focus -> (none)"); }, kWatchWaitMs))
            << uiLines().join('\n').toStdString();
        ASSERT_TRUE(serveUntil([] { return uiLines().contains("I app state=inactive"); }, kWatchWaitMs))
            << uiLines().join('\n').toStdString();

        // Read after all three waits. The anchored filters then show that no further focus or
        // state line came between the expected ones.
        const QStringList lines = uiLines();
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^I focus -> "))),
                  (QStringList{"I focus -> probe", "I focus -> (none)"}));
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^I app state="))),
                  (QStringList{"I app state=active", "I app state=inactive"}));
    });
}

// The order is watcher name, then title, then class name in angle brackets, with "(none)" for
// null. The watched window has a title as well, which shows that the name wins.
TEST(WindowWatcher, LabelFallsBackToTheTitleThenTheClassName)
{
    runInFreshProcess([] {
        WatchBench bench(false);
        const std::unique_ptr<QQuickWindow> watched = bench.window(QStringLiteral("Title"));
        ASSERT_TRUE(watched);
        watchWindow(watched.get(), QStringLiteral("probe"));
        QWindow titled;
        titled.setTitle(QStringLiteral("Plain title"));
        QWindow untitled;
        QQuickWindow quick;

        EXPECT_EQ(windowLabel(nullptr), QStringLiteral("(none)"));
        EXPECT_EQ(windowLabel(watched.get()), QStringLiteral("probe"));
        EXPECT_EQ(windowLabel(&titled), QStringLiteral("Plain title"));
        EXPECT_EQ(windowLabel(&untitled), QStringLiteral("<QWindow>"));
        EXPECT_EQ(windowLabel(&quick), QStringLiteral("<QQuickWindow>"));
    });
}

struct ActCase
{
    const char* area;
    const char* what;
    // When empty, the line ends after the action, without a pair of parentheses.
    const char* detail;
    const char* line;
};

constexpr ActCase kActCases[] = {
    {"popup", "open", "tray icon clicked", "I act popup open (tray icon clicked)"},
    {"setup", "reshow", "app became active", "I act setup reshow (app became active)"},
    {"menu", "close", "", "I act menu close"},
};

TEST(WindowWatcher, ActionLineCarriesItsDetailWhenGiven)
{
    runInFreshProcess([] {
        openUiLog(false);
        for (const ActCase& c : kActCases)
            uiAct(QString::fromLatin1(c.area), c.what, QString::fromLatin1(c.detail));
        QStringList expected;
        for (const ActCase& c : kActCases)
            expected.append(QString::fromLatin1(c.line));
        EXPECT_EQ(uiLines(), expected);
    });
}

// A flag set and its text: the type first, then the named flags joined with "|".
struct FlagsCase
{
    const char* name;
    Qt::WindowFlags flags;
    const char* text;
};

// The type is matched as a whole value, not bit by bit: Qt::Popup includes the bit of Qt::Window,
// yet the text says just "Popup". A type without a name is printed in hex, as Sheet with 0x5, and
// a flag without a name is left out. The Popup row passes its hints in another order than the text
// lists them.
const FlagsCase kFlagsCases[] = {
    {"DebugWindow",
     Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
         Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint |
         Qt::CustomizeWindowHint,
     "ToolTip|Frameless|OnTop|NoShadow|NoFocus|BypassWM|Customize"},
    {"Widget", Qt::Widget, "type=0x0"},
    {"FramelessWidget", Qt::Widget | Qt::FramelessWindowHint, "type=0x0|Frameless"},
    {"Window", Qt::Window, "Window"},
    {"DialogWithTitleAndClose", Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint,
     "Dialog|Title|Close"},
    {"PopupInTableOrder",
     Qt::Popup | Qt::WindowTransparentForInput | Qt::WindowStaysOnBottomHint,
     "Popup|OnBottom|NoInput"},
    {"Tool", Qt::Tool, "Tool"},
    {"Splash", Qt::SplashScreen, "Splash"},
    {"SheetIsNoTableType", Qt::Sheet, "type=0x5"},
    {"ForeignWindow", Qt::ForeignWindow, "type=0x21"},
    {"SubWindow", Qt::SubWindow, "type=0x12"},
    {"FlagsOutsideTheTable", Qt::Window | Qt::WindowMinimizeButtonHint, "Window"},
};

class FlagsText : public testing::TestWithParam<FlagsCase>
{
};

TEST_P(FlagsText, NamesTheTypeThenTheFlagsInTableOrder)
{
    EXPECT_EQ(windowFlagsText(GetParam().flags), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(WindowWatcher, FlagsText, testing::ValuesIn(kFlagsCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari
