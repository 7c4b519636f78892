/*
 * Puts frameless Qt windows through the frame code on a simulated Windows machine and checks what
 * that code leaves behind: the window style, a mark property, composition calls, position changes,
 * log lines and the table of framed windows. The parameterised cases pair a build number with a
 * frame kind or a shadow setting and list the expected result. Inside each fresh process the build
 * is set first, then the window is made and framed, and only then are the simulator's records
 * read. Those records build up over a process, so later checks compare running totals. Further
 * cases cover restoring a lost frame, the native message filter and the frame report.
 */
#include "FramedMachine.h"
#include "support/LogLines.h"

#include "base/WideString.h"
#include "skin/WindowFrame.h"
#include "support/CompositionWords.h"
#include "support/WindowTests.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QRegion>
#include <QShowEvent>

#include <gtest/gtest.h>

#include <sim/HostWindows.h>
#include <sim/Machine.h>
#include <sim/SystemParameters.h>
#include <sim/WindowPositions.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Frameless windows framed on real Qt windows of the offscreen platform, each case in a
// process of its own, since the build is read once a process.

namespace Vonari {
namespace {

constexpr char kOffscreenPlatform[] = "offscreen";
// The tests read, plant and remove the mark under this name, so it has to equal the name the frame
// code uses; otherwise markOf would see 0 for a framed window.
constexpr LPCWSTR kMark = W("VonariFrame");
constexpr LONG_PTR kQtStyle = sim::kQtFramelessStyle;
constexpr LONG_PTR kFramedStyle = 0x86C40000;   // without 0x30000, with 0xC40000
constexpr LONG_PTR kBorderedStyle = 0x86840000; // without 0x4B0000, with 0x840000
constexpr UINT kFrameChanged = 0x237;

// GetPropW returns null for a property that isn't there, so 0 stands for no mark and can't serve
// as a mark value itself.
intptr_t markOf(HWND handle)
{
    return reinterpret_cast<intptr_t>(GetPropW(handle, kMark));
}

// Gives the flags of every position change recorded for the handle so far, oldest first. Reading
// does not clear the record, which is why the callers compare totals. Each change is also checked
// to name no window to be placed after.
std::vector<UINT> positionFlags(HWND handle)
{
    std::vector<UINT> flags;
    for (const sim::WindowPosition& position : sim::windowPositions(handle)) {
        EXPECT_EQ(position.insertAfter, nullptr);
        flags.push_back(position.flags);
    }
    return flags;
}

QString traceLine(const QString& text)
{
    return LogLines::line(TrayLog::Trace, "frame", text);
}

// One build and frame kind with everything framing should leave on the window. A build of 0 stands
// for one that could not be read.
struct FrameCase
{
    const char* name;
    uint32_t build;
    int kind;
    LONG_PTR style; // after framing
    intptr_t mark;  // 0: none
    // The composition calls in the order they are made; empty where the build gets none.
    std::vector<std::string> composition;
    bool positioned; // SetWindowPos with kFrameChanged
    const char* line; // the trace line, %1 the handle; empty for none
};

// The second number of the "33=" call comes back as "corner=" in the trace line: 2 for a window, 3
// for a flyout. The flyout makes one call more.
const std::vector<std::string> kWindowCalls = {"margins 1,1,1,1", "33=2"};
const std::vector<std::string> kFlyoutCalls = {"margins 1,1,1,1", "33=3", "3=1"};
constexpr char kWindowLine[] = "framed window hwnd=%1 corner=2";
constexpr char kFlyoutLine[] = "framed flyout hwnd=%1 corner=3";
constexpr char kBorderedLine[] = "framed flyout with the system's border hwnd=%1";

// The split lies at 10240. Below it, and for build 0, a window keeps Qt's style with no mark,
// while a flyout gets the bordered style and mark 2, both without composition calls. From 10240
// on, both kinds get the framed style and mark 1, and the later builds change nothing about that.
const FrameCase kFrameCases[] = {
    {"Build9600Window", 9600, kWindowFrame, kQtStyle, 0, {}, false, ""},
    {"Build9600Flyout", 9600, kFlyoutFrame, kBorderedStyle, 2, {}, true, kBorderedLine},
    {"UnreadableBuildWindow", 0, kWindowFrame, kQtStyle, 0, {}, false, ""},
    {"UnreadableBuildFlyout", 0, kFlyoutFrame, kBorderedStyle, 2, {}, true, kBorderedLine},
    {"Build10240Window", 10240, kWindowFrame, kFramedStyle, 1, kWindowCalls, true, kWindowLine},
    {"Build10240Flyout", 10240, kFlyoutFrame, kFramedStyle, 1, kFlyoutCalls, true, kFlyoutLine},
    {"Build22000Window", 22000, kWindowFrame, kFramedStyle, 1, kWindowCalls, true, kWindowLine},
    {"Build22000Flyout", 22000, kFlyoutFrame, kFramedStyle, 1, kFlyoutCalls, true, kFlyoutLine},
    {"Build22621Window", 22621, kWindowFrame, kFramedStyle, 1, kWindowCalls, true, kWindowLine},
    {"Build22621Flyout", 22621, kFlyoutFrame, kFramedStyle, 1, kFlyoutCalls, true, kFlyoutLine},
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameWindow : public testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameWindow, FramesOnceForTheBuildAndKind)
{
    const FrameCase& c = GetParam();
    runInFreshProcessOn(kOffscreenPlatform, [&c] {
        // The build has to be in place before the first call that reads it, since the process
        // keeps the first answer.
        setBuild(c.build);
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        const HWND handle = handleOf(window);
        // A mark left from earlier: an ordinary window before build 10240 loses it.
        ASSERT_TRUE(SetPropW(handle, kMark, reinterpret_cast<HANDLE>(intptr_t(1))));
        // Capture starts after the window is set up, so the lines compared below come from framing
        // alone.
        const LogLines log;

        frameWindow(&window, c.kind);
        EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), c.style);
        EXPECT_EQ(markOf(handle), c.mark);
        EXPECT_EQ(compositionWords(handle), c.composition);
        // Comparing whole vectors checks the number of position changes as well as their flags:
        // one extra call fails the case.
        const std::vector<UINT> positioned =
            c.positioned ? std::vector<UINT>{kFrameChanged} : std::vector<UINT>{};
        EXPECT_EQ(positionFlags(handle), positioned);
        // An empty expected text means no line at all, not an empty line, hence the test of its
        // first character.
        const QStringList lines =
            *c.line ? QStringList{traceLine(QString::fromLatin1(c.line).arg(handleText(handle)))}
                    : QStringList{};
        EXPECT_EQ(joined(log.texts()), joined(lines));
        // The table holds the kind even for a window that build 9600 leaves unframed. The default
        // of -1 tells a missing entry from either kind.
        EXPECT_EQ(framedWindows().value(&window, -1), c.kind);

        // Framed as it asks already: no call and no line.
        frameWindow(&window, c.kind);
        EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), c.style);
        EXPECT_EQ(compositionWords(handle), c.composition);
        EXPECT_EQ(positionFlags(handle), positioned);
        EXPECT_EQ(joined(log.texts()), joined(lines));
    });
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(WindowFrame, FrameWindow, testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeepCase
{
    const char* name;
    uint32_t build;
    int kind;
    LONG_PTR style;
};

void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameKeeper : public testing::TestWithParam<KeepCase>
{
};

// Qt may reset a native window's style; the frame comes back at the next Show or Expose.
TEST_P(FrameKeeper, ShowAndExposePutTheFrameBack)
{
    const KeepCase& c = GetParam();
    runInFreshProcessOn(kOffscreenPlatform, [&c] {
        setBuild(c.build);
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint);
        window.resize(40, 30);
        const HWND handle = handleOf(window);
        frameWindow(&window, c.kind);
        ASSERT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), c.style);
        const LogLines log;

        // Puts Qt's own style back by hand, standing in for the reset; the mark stays, so the
        // style alone has to give the loss away.
        SetWindowLongPtrW(handle, GWL_STYLE, kQtStyle);
        window.show();
        EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), c.style) << "at the Show";
        // One change from the first framing and one from the Show.
        EXPECT_EQ(positionFlags(handle).size(), 2u);

        SetWindowLongPtrW(handle, GWL_STYLE, kQtStyle);
        QExposeEvent expose(QRegion(0, 0, 40, 30));
        QCoreApplication::sendEvent(&window, &expose);
        EXPECT_EQ(GetWindowLongPtrW(handle, GWL_STYLE), c.style) << "at the Expose";
        EXPECT_EQ(positionFlags(handle).size(), 3u);

        // A lost mark comes back too, with the kind the window was framed with.
        const intptr_t mark = markOf(handle);
        RemovePropW(handle, kMark);
        QCoreApplication::sendEvent(&window, &expose);
        EXPECT_EQ(markOf(handle), mark);
        EXPECT_EQ(positionFlags(handle).size(), 4u);
        // Three repairs logged one line each: Show, Expose and the lost mark. The first framing
        // came before the capture, so there are four position changes but three lines.
        EXPECT_EQ(log.texts().size(), 3);

        // With the frame in place, both events pass at no cost.
        QShowEvent show;
        QCoreApplication::sendEvent(&window, &show);
        QCoreApplication::sendEvent(&window, &expose);
        EXPECT_EQ(positionFlags(handle).size(), 4u);
        EXPECT_EQ(log.texts().size(), 3);
        EXPECT_TRUE(window.isVisible()) << "the events went on to the window";
    });
}

// A window on build 9600 can't be a row here: its style stays Qt's and framing makes no position
// change, so the totals of 2, 3 and 4 would not hold.
const KeepCase kKeepCases[] = {
    {"Build22621Window", 22621, kWindowFrame, kFramedStyle},
    {"Build22621Flyout", 22621, kFlyoutFrame, kFramedStyle},
    {"Build9600Flyout", 9600, kFlyoutFrame, kBorderedStyle},
};

INSTANTIATE_TEST_SUITE_P(WindowFrame, FrameKeeper, testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowFrame, DestroyedWindowLeavesTheTableAndKindFollowsTheLastCall)
{
    runInFreshProcessOn(kOffscreenPlatform, [] {
        setBuild(22621);
        auto window = std::make_unique<QWindow>();
        QWindow kept;
        frameWindow(window.get(), kFlyoutFrame);
        frameWindow(&kept, kFlyoutFrame);
        // Framing again with another kind replaces the entry instead of keeping the first.
        frameWindow(&kept, kWindowFrame);
        EXPECT_EQ(framedWindows().value(window.get(), -1), kFlyoutFrame);
        EXPECT_EQ(framedWindows().value(&kept, -1), kWindowFrame);

        // Kept only as a key to look up after the window is destroyed; it must not be dereferenced
        // then.
        QObject* const gone = window.get();
        const HWND handle = handleOf(*window);
        window.reset();
        EXPECT_FALSE(framedWindows().contains(gone));
        EXPECT_TRUE(framedWindows().contains(&kept));
        EXPECT_FALSE(IsWindow(handle)) << "Qt's native window went with it";
    });
}

// The message filter sees records built here: Qt delivers no Windows messages on this platform.
struct HookCase
{
    const char* eventType;
    int window; // 0 framed (mark 1), 1 bordered (mark 2), 2 unmarked
    UINT message;
    bool consumed;
    qintptr result;
};

// Differs from both answers the hook gives, 0 and HTCLIENT, so any write to the result shows.
constexpr qintptr kUntouched = -7;

TEST(WindowFrame, HookAnswersNonClientMessagesOfMarkedWindowsOnly)
{
    runInFreshProcessOn(kOffscreenPlatform, [] {
        setBuild(22621);
        QWindow framed;
        QWindow bordered;
        QWindow unmarked;
        const HWND handles[] = {handleOf(framed), handleOf(bordered), handleOf(unmarked)};
        // Marked by hand, because on build 22621 framing a flyout would give mark 1. The window
        // never enters the table, so the hook must go by the mark.
        SetPropW(handles[1], kMark, reinterpret_cast<HANDLE>(intptr_t(2)));
        // Runs a message through the installed native event filters. Everything but the window and
        // the message number is zero.
        const auto dispatch = [&handles](const char* eventType, int window, UINT message,
                                         qintptr* result) {
            MSG msg{};
            msg.hwnd = handles[window];
            msg.message = message;
            return QAbstractEventDispatcher::instance()->filterNativeEvent(eventType, &msg,
                                                                           result);
        };

        // Nothing but a window registers, and before that no hook is installed.
        frameWindow(nullptr, kWindowFrame);
        QObject plain;
        frameWindow(&plain, kWindowFrame);
        EXPECT_TRUE(framedWindows().isEmpty());
        qintptr result = kUntouched;
        // The window already carries mark 2, and the same message is consumed further down, so a
        // false here can only mean that no hook is in place yet.
        EXPECT_FALSE(dispatch("windows_generic_MSG", 1, WM_NCHITTEST, &result));

        frameWindow(&framed, kWindowFrame);
        // Mark 2 answers the hit test but passes on the size calculation, which leaves the
        // system's border to be worked out. Close and destroy pass through on marked windows, as
        // do event types other than "windows_generic_MSG".
        const HookCase cases[] = {
            {"windows_generic_MSG", 0, WM_NCCALCSIZE, true, 0},
            {"windows_generic_MSG", 0, WM_NCHITTEST, true, HTCLIENT},
            {"windows_generic_MSG", 1, WM_NCCALCSIZE, false, kUntouched},
            {"windows_generic_MSG", 1, WM_NCHITTEST, true, HTCLIENT},
            {"windows_generic_MSG", 2, WM_NCCALCSIZE, false, kUntouched},
            {"windows_generic_MSG", 2, WM_NCHITTEST, false, kUntouched},
            {"windows_generic_MSG", 0, WM_CLOSE, false, kUntouched},
            {"windows_generic_MSG", 1, WM_DESTROY, false, kUntouched},
            {"windows_dispatcher_MSG", 0, WM_NCHITTEST, false, kUntouched},
            {"xcb_generic_event_t", 0, WM_NCCALCSIZE, false, kUntouched},
        };
        for (const HookCase& c : cases) {
            // Reset for each row, or an answer from the row before would pass for a write.
            result = kUntouched;
            EXPECT_EQ(dispatch(c.eventType, c.window, c.message, &result), c.consumed)
                << c.eventType << " window " << c.window << " message " << c.message;
            EXPECT_EQ(result, c.result)
                << c.eventType << " window " << c.window << " message " << c.message;
        }
    });
}

enum class Shadow { On, Off, QueryFails };

struct ReportCase
{
    const char* name;
    uint32_t build;
    Shadow shadow;
    std::vector<std::string> margins; // extendFrame with a sheet, then without
    const char* summary;
};

const std::vector<std::string> kMargins = {"margins -1,-1,-1,-1", "margins 1,1,1,1"};

// Two limits are covered: margins are set from 10240 on, and corners turn from square at 21999 to
// rounded at 22000. The shadow value follows the setting whatever the build.
const ReportCase kReportCases[] = {
    {"Build9600", 9600, Shadow::On, {}, "shadows=1 corners=square build=9600"},
    {"UnreadableBuild", 0, Shadow::On, {}, "shadows=1 corners=square build=0"},
    {"Build10240", 10240, Shadow::Off, kMargins, "shadows=0 corners=square build=10240"},
    {"Build21999", 21999, Shadow::On, kMargins, "shadows=1 corners=square build=21999"},
    {"Build22000", 22000, Shadow::Off, kMargins, "shadows=0 corners=rounded build=22000"},
    {"Build22621", 22621, Shadow::On, kMargins, "shadows=1 corners=rounded build=22621"},
    {"ShadowQueryFails", 22621, Shadow::QueryFails, kMargins,
     "shadows=0 corners=rounded build=22621"},
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameReport : public testing::TestWithParam<ReportCase>
{
};

TEST_P(FrameReport, MarginsAndReportFollowTheBuild)
{
    const ReportCase& c = GetParam();
    runInFreshProcessOn(kOffscreenPlatform, [&c] {
        setBuild(c.build);
        sim::setDropShadow(c.shadow == Shadow::On);
        if (c.shadow == Shadow::QueryFails) {
            // The setting is on while its query fails, so the expected "shadows=0" can only come
            // from the failure.
            sim::setDropShadow(true);
            sim::failNext("SystemParametersInfoW", ERROR_ACCESS_DENIED);
        }
        QWindow window;
        // A null window only has to be tolerated; the calls checked below are those of the real
        // window.
        extendFrame(nullptr, true);
        extendFrame(&window, true);
        extendFrame(&window, false);
        EXPECT_EQ(compositionWords(handleOf(window)), c.margins);

        const LogLines log;
        frameReport();
        const QStringList expected = {
            LogLines::line(TrayLog::Info, "diag", QStringLiteral("---- frame ----")),
            LogLines::line(TrayLog::Info, "frame",
                           QStringLiteral("system frame on a frameless window: ") +
                               QString::fromLatin1(c.summary)),
            LogLines::line(TrayLog::Info, "frame",
                           QStringLiteral("the compositor draws the shadow and the corner, and "
                                          "follows Performance Options > show shadows under "
                                          "windows while the window is open")),
        };
        EXPECT_EQ(joined(log.texts()), joined(expected));
    });
}

INSTANTIATE_TEST_SUITE_P(WindowFrame, FrameReport, testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowFrame, BeforeWindows10FollowsTheBuild)
{
    struct Case
    {
        uint32_t build;
        bool before;
    };
    // The limit is tried from both sides, 10239 and 10240, and an unreadable build of 0 counts as
    // before. Each build needs its own process because the first one read would stick.
    for (const Case c : {Case{0, true}, Case{9600, true}, Case{10239, true}, Case{10240, false},
                         Case{22631, false}})
        runInFreshProcessOn(kOffscreenPlatform, [c] {
            setBuild(c.build);
            EXPECT_EQ(beforeWindows10(), c.before) << c.build;
        });
}

} // namespace
} // namespace Vonari
