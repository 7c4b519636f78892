#include "support/ThreadCount.h"
#include "support/WaitUntil.h"

#include "windows/ProcessClipboard.h"
#include "windows/WinClip.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The clipboard monitor tells its listener, on a thread of its own, about the texts other
// programs copy, and never about the texts it put on the clipboard itself.

namespace Vonari {
namespace {

// Long enough never to run out on a loaded machine; a passing test never waits it out.
constexpr int kPatienceMs = 10000;

// What the listener heard, and on which threads.
class Heard
{
public:
    SysClip::Listener listener()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
            threads.push_back(std::this_thread::get_id());
        };
    }

    // The texts once there are count of them; what there is after the patience ran out.
    std::vector<std::string> waitFor(size_t count)
    {
        waitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return texts.size() >= count;
            },
            kPatienceMs);
        std::lock_guard lock(mutex);
        return texts;
    }

    std::vector<std::thread::id> callers()
    {
        std::lock_guard lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;
};

TEST(WinClip, ReportsEachNewTextAnotherProgramCopiesOnItsOwnThread)
{
    ProcessClipboard& clipboard = processClipboard();
    clipboard.copy("already there");
    Heard heard;
    WinClip monitor;
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());

    clipboard.copy("first");
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"first"});
    clipboard.copy("first");
    clipboard.copy("second");

    // Text already on the clipboard at start and a repeat of the last text are not news.
    EXPECT_EQ(heard.waitFor(2), (std::vector<std::string>{"first", "second"}));
    for (const std::thread::id caller : heard.callers())
        EXPECT_NE(caller, std::this_thread::get_id());
}

TEST(WinClip, TextItSetsIsNotReportedBackEvenWhenCopiedAgain)
{
    ProcessClipboard& clipboard = processClipboard();
    Heard heard;
    WinClip monitor;
    ASSERT_TRUE(monitor.start());
    monitor.setListener(heard.listener());

    EXPECT_TRUE(monitor.setText("from the tablet"));
    EXPECT_EQ(clipboard.text(), "from the tablet");
    clipboard.copy("from the tablet");
    clipboard.copy("from the PC");

    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"from the PC"});
}

TEST(WinClip, StopJoinsTheMonitorAndStartRunsItAgain)
{
    const int threadsBefore = threadCount();
    Heard heard;
    WinClip monitor;
    monitor.setListener(heard.listener());
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore + 1; }, kPatienceMs));

    monitor.stop();
    EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }, kPatienceMs));

    // The listener survives the stop; a text set while stopped still reaches the clipboard.
    EXPECT_TRUE(monitor.setText("while stopped"));
    EXPECT_EQ(processClipboard().text(), "while stopped");
    ASSERT_TRUE(monitor.start());
    processClipboard().copy("after the restart");
    EXPECT_EQ(heard.waitFor(1), std::vector<std::string>{"after the restart"});
}

} // namespace
} // namespace Vonari
