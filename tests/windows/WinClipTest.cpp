#include "support/LogCapture.h"
#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include "windows/WinClip.h"

#include <sim/Clipboard.h>
#include <sim/Machine.h>
#include <sim/Windows.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The clipboard monitor tells its listener, on a thread of its own, about the texts other
// programs copy on the PC, and puts the clients' texts on the clipboard without hearing them
// back; through a message-only window that listens, or by polling when it cannot have one.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;
// Simulated time runs this much faster, so that polling every 250 ms costs little.
constexpr double kFastClock = 50;

// What the listener heard, and on which threads. The listener can be made to hold the
// monitor's thread inside it until released.
class Heard
{
public:
    SysClip::Listener listener()
    {
        return [this](const std::string& text) {
            std::unique_lock lock(mutex);
            texts.push_back(text);
            threads.push_back(std::this_thread::get_id());
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
        };
    }

    // The texts once there are count of them; what there is after the patience ran out.
    std::vector<std::string> waitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                         [&] { return texts.size() >= count; });
        return texts;
    }

    std::vector<std::thread::id> callers()
    {
        std::lock_guard lock(mutex);
        return threads;
    }

    void hold(bool on)
    {
        std::lock_guard lock(mutex);
        holding = on;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;
    bool holding = false;
};

// Another program's thread that keeps the clipboard open until released; it may copy a text
// first, opening again at once.
class ClipboardHolder
{
public:
    explicit ClipboardHolder(std::optional<std::u16string> copyFirst = std::nullopt)
        : thread([this, copyFirst] {
            bool open = (!copyFirst || sim::copyText(*copyFirst)) && OpenClipboard(nullptr);
            opened.set_value(open);
            release.get_future().wait();
            if (open)
                CloseClipboard();
        })
    {
        isOpen = opened.get_future().get();
    }

    ~ClipboardHolder()
    {
        release.set_value();
        thread.join();
    }

    bool holds() const { return isOpen; }

private:
    std::promise<bool> opened;
    std::promise<void> release;
    bool isOpen = false;
    std::thread thread;
};

std::optional<std::u16string> onClipboard()
{
    return sim::clipboardText();
}

// Another program's copies. Like programs do, they try again while the monitor holds the
// clipboard open to read the change before.
bool programCopiesText(std::u16string_view text)
{
    return waitUntil([&] { return sim::copyText(text); });
}

bool programCopiesPicture()
{
    const std::byte header[40]{};
    return waitUntil([&] { return sim::copyData(CF_DIB, header); });
}

// How the monitor watches: the function that fails for the whole test, if any.
struct Watch
{
    const char* name;
    const char* failing;
};

void PrintTo(const Watch& watch, std::ostream* out)
{
    *out << watch.name;
}

constexpr Watch kWatches[] = {
    {"ListeningWindow", nullptr},
    {"PollingWithoutClass", "RegisterClassW"},
    {"PollingWithoutWindow", "CreateWindowExW"},
    {"PollingWithoutListener", "AddClipboardFormatListener"},
};

class WinClipWatching : public testing::TestWithParam<Watch>
{
protected:
    WinClipWatching()
    {
        sim::setClockFactor(kFastClock);
        if (GetParam().failing != nullptr)
            sim::failEvery(GetParam().failing, ERROR_NOT_ENOUGH_MEMORY);
    }

    bool listens() const { return GetParam().failing == nullptr; }

    // Starts the monitor, and waits for its window when it is to have one.
    bool start()
    {
        if (!monitor.start())
            return false;
        monitor.setListener(heard.listener());
        return !listens() || waitUntil([] { return sim::openWindows().size() == 1; }, kPatienceMs);
    }

    Heard heard;
    WinClip monitor{Clock::steady()};
};

struct ClipStep
{
    enum Kind { PcCopies, PcCopiesPicture, ClientSends } kind;
    std::u16string pcText;
    std::string clientText;
    // What the listener hears from this step, if anything.
    std::optional<std::string> reported;
};

ClipStep pcCopies(std::u16string text, std::optional<std::string> reported)
{
    return {ClipStep::PcCopies, std::move(text), {}, std::move(reported)};
}

ClipStep clientSends(std::string text)
{
    return {ClipStep::ClientSends, {}, std::move(text), std::nullopt};
}

ClipStep pcCopiesPicture()
{
    return {ClipStep::PcCopiesPicture, {}, {}, std::nullopt};
}

struct SyncCase
{
    const char* name;
    std::optional<std::u16string> atStart;
    std::vector<ClipStep> steps;
    std::optional<std::u16string> onClipboard; // at the end
};

const std::vector<SyncCase>& syncCases()
{
    static const std::vector<SyncCase> cases = {
        {"TextThereAtStartIsNotReported", u"already there", {}, u"already there"},
        {"ClientLineEndsBecomeCrLfAndAreNotEchoed",
         std::nullopt,
         {clientSends("one\ntwo\r\nthree\n")},
         u"one\r\ntwo\r\nthree\r\n"},
        {"PcCrLfArrivesAsLfALoneCrStays",
         std::nullopt,
         {pcCopies(u"one\r\ntwo\rthree\r\n", "one\ntwo\rthree\n")},
         u"one\r\ntwo\rthree\r\n"},
        {"SameTextCopiedTwiceIsReportedOnce",
         std::nullopt,
         {pcCopies(u"twice", "twice"), pcCopies(u"twice", std::nullopt)},
         u"twice"},
        {"ClientTextEqualToThePcsLastCopyIsWrittenAndNotReportedBack",
         std::nullopt,
         {pcCopies(u"shared", "shared"), clientSends("shared")},
         u"shared"},
        {"ClientTextIsNotReportedWhenThePcCopiesItAgain",
         std::nullopt,
         {clientSends("from the tablet"), pcCopies(u"from the tablet", std::nullopt),
          pcCopies(u"from the PC", "from the PC")},
         u"from the PC"},
        {"APictureReportsNothing", u"text before", {pcCopiesPicture()}, std::nullopt},
        {"TextBeyondAsciiAndBeyondTheBasicPlaneBothWays",
         std::nullopt,
         {pcCopies(u"Grüße \U0001F600 日本", "Grüße \xF0\x9F\x98\x80 日本"),
          clientSends("Ελλάδα \xF0\x9D\x84\x9E\nend")},
         u"Ελλάδα \U0001D11E\r\nend"},
        {"ClientTextStopsAtANulByte",
         std::nullopt,
         {clientSends(std::string("before\0after", 12))},
         u"before"},
    };
    return cases;
}

TEST_P(WinClipWatching, SequencesOfCopiesAndClientTexts)
{
    for (const SyncCase& sync : syncCases()) {
        SCOPED_TRACE(sync.name);
        Heard caseHeard;
        WinClip caseMonitor{Clock::steady()};
        if (sync.atStart) {
            ASSERT_TRUE(programCopiesText(*sync.atStart));
        }
        ASSERT_TRUE(caseMonitor.start());
        caseMonitor.setListener(caseHeard.listener());
        std::vector<std::string> expected;
        for (const ClipStep& step : sync.steps) {
            switch (step.kind) {
            case ClipStep::PcCopies:
                ASSERT_TRUE(programCopiesText(step.pcText));
                break;
            case ClipStep::PcCopiesPicture:
                ASSERT_TRUE(programCopiesPicture());
                break;
            case ClipStep::ClientSends:
                ASSERT_TRUE(caseMonitor.setText(step.clientText));
                break;
            }
            if (step.reported) {
                expected.push_back(*step.reported);
                EXPECT_EQ(caseHeard.waitFor(expected.size()), expected);
            }
        }
        // The monitor may still hold the clipboard open to read the last change.
        std::optional<std::u16string> seen;
        waitUntil([&] { return (seen = onClipboard()) == sync.onClipboard; });
        EXPECT_EQ(seen, sync.onClipboard);

        // A last copy that is reported shows that nothing else was.
        ASSERT_TRUE(programCopiesText(u"end of the case"));
        expected.push_back("end of the case");
        EXPECT_EQ(caseHeard.waitFor(expected.size()), expected);
        caseMonitor.stop();
        EXPECT_EQ(sim::openWindows().size(), 0u);
        EXPECT_EQ(sim::globalMemoryBlocks(), 0u);
    }
}

TEST_P(WinClipWatching, ReportsOnItsOwnThreadThroughTheWindowOrByPolling)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(sim::copyText(u"first"));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"first"});

    const std::vector<sim::OpenWindow> windows = sim::openWindows();
    if (listens()) {
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].className, u"VonariClipboardMonitor");
        EXPECT_EQ(windows[0].name, u"VonariClipboardMonitor");
        EXPECT_TRUE(windows[0].messageOnly);
        EXPECT_NE(windows[0].thread, GetCurrentThreadId());
    } else {
        EXPECT_TRUE(windows.empty());
    }
    for (const std::thread::id caller : heard.callers())
        EXPECT_NE(caller, std::this_thread::get_id());
}

// Another program copies the moment the server's write has closed the clipboard, before
// setText returns: the copy is news, and only the write itself goes unreported.
TEST_P(WinClipWatching, ACopyTheMomentTheServersWriteClosesIsNotTakenForIt)
{
    ASSERT_TRUE(start());
    sim::afterNextClipboardChange([] { EXPECT_TRUE(programCopiesText(u"copied at once")); });
    ASSERT_TRUE(monitor.setText("from the tablet"));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"copied at once"});
    ASSERT_TRUE(programCopiesText(u"later"));
    EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{"copied at once", "later"}));
}

// The monitor hears the server's write before setText has learnt the write's number (the writer
// is held right after its close): the write is still its own, not news, although the clipboard
// gives its line ends back as LF alone.
TEST_P(WinClipWatching, AWriteHeardBeforeItsNumberIsKnownIsNotEchoed)
{
    ASSERT_TRUE(start());
    sim::afterNextClipboardChange(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    ASSERT_TRUE(monitor.setText("one\r\ntwo\n"));
    ASSERT_TRUE(programCopiesText(u"later"));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"later"});
}

// stop wakes the monitor in either mode: with a clock slowed so far that a poll would take
// minutes, it still returns at once. A new start runs with a new event; the threads counted
// are the monitor's alone, and nothing is left open.
TEST_P(WinClipWatching, StopReturnsPromptlyAndStartRunsAgain)
{
    sim::setClockFactor(0.001);
    const int threadsBefore = threadCount();
    ASSERT_TRUE(start());
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(threadsReturnTo(threadsBefore + 1, kPatienceMs));
    std::vector<sim::OpenHandle> handles = sim::openHandles();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].kind, "event");
    const HANDLE firstEvent = handles[0].handle;

    const auto stopping = std::chrono::steady_clock::now();
    monitor.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    EXPECT_TRUE(threadsReturnTo(threadsBefore, kPatienceMs));
    EXPECT_TRUE(sim::openHandles().empty());
    EXPECT_TRUE(sim::openWindows().empty());

    // The listener survives the stop; a text set while stopped still reaches the clipboard,
    // and does not cost the next copy on the PC.
    EXPECT_TRUE(monitor.setText("while stopped"));
    EXPECT_EQ(onClipboard(), u"while stopped");
    sim::setClockFactor(kFastClock);
    ASSERT_TRUE(start());
    handles = sim::openHandles();
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_NE(handles[0].handle, firstEvent);
    ASSERT_TRUE(sim::copyText(u"after the restart"));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"after the restart"});
    monitor.stop();
    EXPECT_TRUE(sim::openHandles().empty());
}

INSTANTIATE_TEST_SUITE_P(Watch, WinClipWatching, testing::ValuesIn(kWatches),
                         [](const testing::TestParamInfo<Watch>& info) {
                             return std::string(info.param.name);
                         });

class WinClip_ : public testing::Test
{
protected:
    WinClip_() { sim::setClockFactor(kFastClock); }

    Heard heard;
    WinClip monitor{Clock::steady()};
};

TEST_F(WinClip_, EventCreationFailingIsReportedAndStartsNothing)
{
    const int threadsBefore = threadCount();
    sim::failNext("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
    LogCapture console;
    EXPECT_FALSE(monitor.start());
    EXPECT_EQ(console.errors(), "clipboard monitor: CreateEvent failed, error 0x8\n");
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_TRUE(sim::openHandles().empty());
    monitor.stop();
}

// A change seen while another program holds the clipboard open is given up after five tries
// 10 ms apart on the simulated clock; the next change is read as usual.
TEST_F(WinClip_, AChangeWhileTheClipboardIsBusyIsSkippedAfterFiveTries)
{
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());
    ASSERT_TRUE(waitUntil([] { return sim::openWindows().size() == 1; }, kPatienceMs));

    // The monitor's thread waits in the listener while the other program copies and keeps
    // the clipboard open.
    heard.hold(true);
    ASSERT_TRUE(sim::copyText(u"first"));
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    {
        ClipboardHolder holder(u"copied while busy");
        ASSERT_TRUE(holder.holds());
        const ULONGLONG released = GetTickCount64();
        heard.hold(false);
        ASSERT_TRUE(waitUntil([] { return sim::refusedOpens() >= 5; }, kPatienceMs));
        EXPECT_GE(GetTickCount64() - released, 40u);
    }
    ASSERT_TRUE(sim::copyText(u"after"));
    EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{"first", "after"}));
    EXPECT_EQ(sim::refusedOpens(), 5u);
}

// The PC copies right after a client's text was written, before the monitor looked: the two
// changes are seen as one, and the copy, being the later, is news rather than the write's echo.
TEST_F(WinClip_, ACopyRightAfterTheServersOwnWriteIsNotSwallowed)
{
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());
    heard.hold(true);
    ASSERT_TRUE(sim::copyText(u"first"));
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    ASSERT_TRUE(monitor.setText("from the tablet"));
    ASSERT_TRUE(sim::copyText(u"copied at once"));
    heard.hold(false);
    EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{"first", "copied at once"}));
}

// setText fails on a busy clipboard and leaves things as they were: the same text copied on
// the PC later is news, and that copy is not swallowed as the write's own change.
TEST_F(WinClip_, SetTextOnABusyClipboardFailsAndRestoresTheState)
{
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());
    ASSERT_TRUE(sim::copyText(u"on the PC"));
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.holds());
        EXPECT_FALSE(monitor.setText("from the tablet"));
        EXPECT_EQ(sim::refusedOpens(), 5u);
        EXPECT_EQ(sim::globalMemoryBlocks(), 0u);
    }
    EXPECT_EQ(onClipboard(), u"on the PC");
    ASSERT_TRUE(sim::copyText(u"from the tablet"));
    EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{"on the PC", "from the tablet"}));
}

// Two clients' texts overlap while the clipboard is busy: the first gives up, the second,
// asked meanwhile, lands once the clipboard is free. Neither comes back as the PC's copy.
TEST_F(WinClip_, AWriteThatFailsWhileAnotherIsUnderWayDoesNotLetTheOtherEcho)
{
    // Slow enough that the second write's tries outlast the first's by many milliseconds.
    sim::setClockFactor(0.05);
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());
    ASSERT_TRUE(waitUntil([] { return sim::openWindows().size() == 1; }, kPatienceMs));
    std::future<bool> second;
    {
        ClipboardHolder holder;
        ASSERT_TRUE(holder.holds());
        std::future<bool> first =
            std::async(std::launch::async, [&] { return monitor.setText("first"); });
        ASSERT_TRUE(waitUntil([] { return sim::refusedOpens() >= 2; }, kPatienceMs));
        second = std::async(std::launch::async, [&] { return monitor.setText("second"); });
        ASSERT_TRUE(waitUntil([] { return sim::refusedOpens() >= 3; }, kPatienceMs));
        EXPECT_FALSE(first.get());
    }
    EXPECT_TRUE(second.get());
    EXPECT_EQ(onClipboard(), u"second");
    ASSERT_TRUE(sim::copyText(u"copied on the PC"));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"copied on the PC"});
}

// An unterminated text another program put on the clipboard is read no further than its
// memory goes.
TEST_F(WinClip_, TextWithoutItsTerminatingZeroIsReadToTheEndOfItsMemory)
{
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());
    const std::u16string text = u"no zero";
    ASSERT_TRUE(sim::copyData(CF_UNICODETEXT, std::as_bytes(std::span(text))));
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"no zero"});
}

} // namespace
} // namespace Vonari
