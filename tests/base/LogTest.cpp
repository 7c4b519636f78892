#include "base/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

using Lines = std::vector<std::string>;

TEST(Log, EachLineReachesTheSinkOnItsOwnStreamWithoutItsNewline)
{
    LogCapture console;
    logOutput("%s %d", "port", 5900);
    logError("cannot listen");
    logBlankLine();
    logOutput("\nshutting down...");
    logLine(LogStream::error, std::string_view("a\0b", 3));

    EXPECT_EQ(console.lines(LogStream::output), (Lines{"port 5900", "", "\nshutting down..."}));
    EXPECT_EQ(console.lines(LogStream::error), (Lines{"cannot listen", std::string("a\0b", 3)}));
    EXPECT_EQ(console.output(), "port 5900\n\n\nshutting down...\n");
    EXPECT_EQ(console.errors(), std::string("cannot listen\na\0b\n", 18));
    EXPECT_TRUE(console.hasLine("shutting down"));
    EXPECT_FALSE(console.hasLine("listening"));
}

// Around the size the log formats on the stack, and far beyond it.
TEST(Log, LinesOfAnyLengthComeOutWhole)
{
    for (const size_t length : {0, 1, 1022, 1023, 1024, 1025, 70'000}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        LogCapture console;
        logOutput("%s", text.c_str());
        logLine(LogStream::error, text);
        EXPECT_EQ(console.output(), text + "\n");
        EXPECT_EQ(console.errors(), text + "\n");
    }
}

TEST(Log, CapturesNestAndPutTheOuterOneBack)
{
    LogCapture outer;
    logOutput("first");
    {
        LogCapture inner;
        logOutput("second");
        EXPECT_EQ(inner.output(), "second\n");
    }
    logOutput("third");
    EXPECT_EQ(outer.output(), "first\nthird\n");
}

// Holds each line it is given until the test lets the lines go, as a blocked stream would.
class HoldingSink final : public LogSink
{
public:
    void writeLine(LogStream, std::string_view line) override
    {
        std::unique_lock lock(mutex);
        lines.emplace_back(line);
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return released; });
    }

    // Whether a line is held now; false when none came in time.
    bool holdsALine()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return !lines.empty(); });
    }

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    Lines taken()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    static constexpr std::chrono::seconds kPatience{20};

    std::mutex mutex;
    std::condition_variable changed;
    Lines lines;
    bool released = false;
};

// A crash report's line is left out, not waited for, while another line is on its way; once
// the way is clear it goes out.
TEST(Log, ALineThatMustNotWaitIsLeftOutWhileAnotherIsOnItsWay)
{
    HoldingSink sink;
    LogSink* const previous = setLogSink(&sink);
    std::thread writer([] { logOutput("held up"); });
    ASSERT_TRUE(sink.holdsALine());
    EXPECT_FALSE(logLineWithoutWaiting(LogStream::error, "left out"));
    sink.release();
    writer.join();
    EXPECT_TRUE(logLineWithoutWaiting(LogStream::error, "written"));
    setLogSink(previous);
    EXPECT_EQ(sink.taken(), (Lines{"held up", "written"}));
}

// Standard output and standard error redirected into files for a scope. What the process had
// buffered before goes out first, so that the files hold only what the scope wrote.
class RedirectedStreams
{
public:
    RedirectedStreams()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        redirect(STDOUT_FILENO, output_, savedOutput_);
        redirect(STDERR_FILENO, errors_, savedErrors_);
    }
    ~RedirectedStreams()
    {
        restore();
        std::fclose(output_);
        std::fclose(errors_);
    }

    RedirectedStreams(const RedirectedStreams&) = delete;
    RedirectedStreams& operator=(const RedirectedStreams&) = delete;

    // Puts the streams back; what reached the files is what reached the descriptors, with no
    // flush of ours in between.
    void restore()
    {
        if (savedOutput_ < 0)
            return;
        dup2(savedOutput_, STDOUT_FILENO);
        dup2(savedErrors_, STDERR_FILENO);
        close(savedOutput_);
        close(savedErrors_);
        savedOutput_ = -1;
        savedErrors_ = -1;
    }

    std::string output() const { return contents(output_); }
    std::string errors() const { return contents(errors_); }

private:
    static void redirect(int descriptor, std::FILE*& file, int& saved)
    {
        file = std::tmpfile();
        saved = dup(descriptor);
        dup2(fileno(file), descriptor);
    }

    static std::string contents(std::FILE* file)
    {
        std::string text;
        char block[4096];
        off_t at = 0;
        for (ssize_t got; (got = pread(fileno(file), block, sizeof block, at)) > 0; at += got)
            text.append(block, size_t(got));
        return text;
    }

    std::FILE* output_ = nullptr;
    std::FILE* errors_ = nullptr;
    int savedOutput_ = -1;
    int savedErrors_ = -1;
};

// The text cut at its newlines; a last line without one is left out.
Lines splitLines(const std::string& text)
{
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// With no sink, every line is on its descriptor as soon as the call returns, even with many
// threads writing at once, and no line is split by another.
TEST(Log, WithoutASinkLinesGoWholeAndFlushedToTheStandardStreams)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 300;
    const std::string filler(100, '.');
    std::string output;
    std::string errors;
    {
        RedirectedStreams streams;
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&, thread] {
                for (int line = 0; line < kLinesEach; ++line) {
                    logOutput("thread %d line %d %s", thread, line, filler.c_str());
                    logError("thread %d", thread);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        streams.restore();
        output = streams.output();
        errors = streams.errors();
    }

    ASSERT_EQ(output.back(), '\n');
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : splitLines(output)) {
        int thread = -1;
        int number = -1;
        int length = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %n", &thread, &number, &length), 2)
            << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        EXPECT_EQ(number, next[size_t(thread)]++) << line;
        EXPECT_EQ(line.substr(size_t(length)), filler) << line;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLinesEach));

    ASSERT_EQ(errors.back(), '\n');
    std::vector<int> perThread(kThreads, 0);
    for (const std::string& line : splitLines(errors)) {
        int thread = -1;
        int length = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d%n", &thread, &length), 1) << line;
        ASSERT_EQ(size_t(length), line.size()) << line;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
        ++perThread[size_t(thread)];
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kLinesEach));
}

} // namespace
} // namespace Vonari
