#include "program/CrashHandler.h"
#include "program/TerminateHandler.h"
#include "support/AbandonedPipe.h"
#include "support/LogCapture.h"
#include "support/MiniDumpFile.h"
#include "support/WaitUntil.h"

#include "base/Log.h"

#include <sim/Modules.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Vonari {
namespace {

// Where the child's standard error goes, beside its report.
constexpr char kErrorsFile[] = "stderr.txt";
// Longer than any dump of the child.
constexpr size_t kEarlierDumpSize = 8 << 20;

[[gnu::noinline]] void writeThroughBadPointer()
{
    // Through a variable, so that the compiler cannot see the address.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

[[gnu::noinline]] void readThroughBadPointer()
{
    volatile uintptr_t address = 0x20;
    [[maybe_unused]] const int value = *reinterpret_cast<volatile int*>(address);
}

// Written after the call, which so stays a call and not a jump: the walk finds this frame.
volatile int afterBadCall = 0;

[[gnu::noinline]] void callBadAddress()
{
    void (*volatile function)() = reinterpret_cast<void (*)()>(0x30);
    function();
    afterBadCall = 1;
}

[[gnu::noinline]] void divideByZero()
{
    volatile int numerator = 7;
    volatile int denominator = 0;
    volatile int quotient = numerator / denominator;
    static_cast<void>(quotient);
}

void callTerminate()
{
    std::terminate();
}

std::string programName()
{
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string whole(path, length > 0 ? size_t(length) : 0);
    return whole.substr(whole.rfind('/') + 1);
}

// The offset of the code from the start of the test program, as the frame line counts it.
uintptr_t offsetInProgram(const void* code)
{
    Dl_info info = {};
    dladdr(code, &info);
    return reinterpret_cast<uintptr_t>(code) - reinterpret_cast<uintptr_t>(info.dli_fbase);
}

std::vector<std::string> crashLinesOf(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

struct CrashCase
{
    const char* name;
    void (*crash)();
    int signal;
    // The report's lines, as patterns, after what precedes the report on standard error and
    // the dump's line.
    std::vector<std::string> before;
    std::vector<std::string> report;
    // The code that faults, whose frame line the report has; null for a bare address.
    void (*faultsIn)();
    // The first function of the program the stack walk names; null where nothing is walked.
    const char* firstWalked;
};

// The program's file name holds no character a pattern treats specially.
const std::string kFrameInProgram = "\\[crash\\]  -1 " + programName() + "\\+0x([0-9a-f]+)";

const CrashCase kCrashCases[] = {
    {"WriteThroughBadPointer", writeThroughBadPointer, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x[0-9a-f]+",
      "\\[crash\\] writing address 0x10",
      kFrameInProgram},
     writeThroughBadPointer, "writeThroughBadPointer"},
    {"ReadThroughBadPointer", readThroughBadPointer, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x[0-9a-f]+",
      "\\[crash\\] reading address 0x20",
      kFrameInProgram},
     readThroughBadPointer, "readThroughBadPointer"},
    {"CallBadAddress", callBadAddress, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x30", "\\[crash\\] executing address 0x30",
      "\\[crash\\]  -1 0x30"},
     nullptr, "callBadAddress"},
    {"DivideByZero", divideByZero, SIGFPE, {},
     {"\\[crash\\] unhandled exception 0xc0000094 at 0x[0-9a-f]+", kFrameInProgram}, divideByZero,
     "divideByZero"},
    {"Terminate", callTerminate, SIGABRT, {"\\[crash\\] std::terminate\\(\\) called"},
     {"\\[crash\\] no exception record"}, nullptr, nullptr},
};

// Each case runs with the system's debug-help library, and without it.
struct CrashRun
{
    CrashCase scenario;
    bool debugHelp;
};

void PrintTo(const CrashRun& run, std::ostream* out)
{
    *out << run.scenario.name << (run.debugHelp ? "" : " without debug help");
}

std::vector<CrashRun> crashRuns()
{
    std::vector<CrashRun> runs;
    for (const bool debugHelp : {true, false}) {
        for (const CrashCase& scenario : kCrashCases)
            runs.push_back({scenario, debugHelp});
    }
    return runs;
}

// Set in the child's environment: the test it runs crashes instead of starting a child.
constexpr char kChildVariable[] = "VONARI_CRASH_CHILD";

// The path of the crash file of this process with that extension in the temporary folder.
std::string crashFile(const char* extension)
{
    return std::string(std::getenv("TMP")) + "/VonariServer-crash-" + std::to_string(getpid()) +
           extension;
}

// Crashes the way the run says, with the crash filter installed.
[[noreturn, gnu::noinline]] void crashAsChild(const CrashRun& run)
{
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // An earlier crash of a process with this id left a longer report and dump.
    std::ofstream(crashFile(".txt")) << std::string(4096, 'x') << "\n";
    if (run.debugHelp)
        std::ofstream(crashFile(".dmp")) << std::string(kEarlierDumpSize, 'x');
    else
        sim::removeModule(u"dbghelp.dll");
    installCrashFilter();
    std::set_terminate(onTerminate);
    run.scenario.crash();
    std::_Exit(0);
}

// Runs the test again in a child that crashes, and reads what the crash left.
class CrashProcess : public testing::Test
{
protected:
    std::string path(const std::string& name) const
    {
        return QDir(folder.path()).filePath(QString::fromStdString(name)).toStdString();
    }

    // Runs this test again in a child, with the folder as its temporary folder; false when it
    // did not end in time.
    bool runChild()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child finds its temporary folder in TMP, as Windows does.
        environment.insert(QStringLiteral("TMP"), folder.path());
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setStandardErrorFile(QString::fromStdString(path(kErrorsFile)));
        const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
        child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(filter)});
        return child.waitForFinished(kPatienceMs);
    }

    // Long enough never to run out on a loaded machine; a passing test never waits it out.
    static constexpr int kPatienceMs = 20'000;
    QTemporaryDir folder;
    QProcess child;
};

class CrashReport : public CrashProcess, public testing::WithParamInterface<CrashRun>
{
};

// Each pattern matches its line; answers the lines after them.
std::vector<std::string> linesAfter(const std::vector<std::string>& lines,
                                    const std::vector<std::string>& patterns,
                                    const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_GE(lines.size(), patterns.size());
    const size_t matched = std::min(lines.size(), patterns.size());
    for (size_t i = 0; i < matched; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
    return {lines.begin() + std::ptrdiff_t(matched), lines.end()};
}

// The text as a pattern that matches only itself.
std::string literally(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
}

const std::regex kFaultingFrameLine(R"(\[crash\]  -1 (.+))");
const std::regex kFrameLine(R"(\[crash\]  ([ 0-9][0-9]) (\S.*))");
const std::regex kSymbolLine(R"(\[crash\]        (.+)\+0x([0-9a-f]+))");

// The walked stack: from the faulting frame (the frame line of index -1 stands for it) through
// the program's first walked function and the test that crashed up to main, each frame line
// with its index, and a symbol line after a frame in code that has symbols.
void expectStack(const std::vector<std::string>& lines, const CrashCase& scenario,
                 const std::string& faultingFrame, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[crash] stack:");
    struct Frame
    {
        std::string place;
        std::string symbol;
        uintptr_t displacement;
    };
    std::vector<Frame> frames;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch found;
        if (std::regex_match(lines[i], found, kFrameLine)) {
            EXPECT_EQ(std::stoi(found[1].str()), int(frames.size())) << lines[i];
            frames.push_back({found[2].str(), "", 0});
        } else if (std::regex_match(lines[i], found, kSymbolLine) && !frames.empty() &&
                   frames.back().symbol.empty()) {
            frames.back().symbol = found[1].str();
            frames.back().displacement = std::stoull(found[2].str(), nullptr, 16);
        } else {
            ADD_FAILURE() << "not a frame's line: " << lines[i];
        }
    }
    ASSERT_GE(frames.size(), 3u);
    EXPECT_LE(frames.size(), 48u);
    EXPECT_EQ(frames[0].place, faultingFrame) << "the walk starts at the fault";

    // The program's first function on the stack: the faulting one, with the fault's distance
    // into it, or after a bad address the one that called it.
    const auto first = std::ranges::find_if(frames, [&](const Frame& frame) {
        return frame.symbol.find(scenario.firstWalked) != std::string::npos;
    });
    ASSERT_NE(first, frames.end()) << scenario.firstWalked;
    EXPECT_EQ(first - frames.begin(), scenario.faultsIn != nullptr ? 0 : 1);
    std::smatch offset;
    if (scenario.faultsIn != nullptr &&
        std::regex_search(faultingFrame, offset, std::regex(R"(\+0x([0-9a-f]+)$)"))) {
        const uintptr_t at = std::stoull(offset[1].str(), nullptr, 16);
        EXPECT_EQ(first->displacement,
                  at - offsetInProgram(reinterpret_cast<const void*>(scenario.faultsIn)));
    }
    const auto test = std::ranges::find_if(first, frames.end(), [](const Frame& frame) {
        return frame.symbol.find("crashAsChild") != std::string::npos;
    });
    EXPECT_NE(test, frames.end());
    EXPECT_NE(std::ranges::find(test, frames.end(), std::string("main"), &Frame::symbol),
              frames.end());
}

// The dump of the crash: the format's header, everything inside the file and nothing after it
// (an earlier, longer dump is gone), the crashing main thread with its context, and the
// exception when there is one.
void expectDump(const std::string& path, unsigned long processId,
                const std::vector<std::string>& report)
{
    const MiniDumpFile dump(path);
    ASSERT_GT(dump.size(), 0u);
    ASSERT_LT(dump.size(), kEarlierDumpSize);
    const std::optional<MINIDUMP_HEADER> header = dump.header();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Flags, ULONG64(MiniDumpWithDataSegs));
    EXPECT_EQ(dump.extent(), dump.size());
    const std::vector<MINIDUMP_THREAD> threads = dump.threads();
    const auto main = std::ranges::find(threads, processId, &MINIDUMP_THREAD::ThreadId);
    ASSERT_NE(main, threads.end());
    const std::optional<uint64_t> rip =
        dump.contextRegister(main->ThreadContext, MiniDumpFile::kRipInContext);
    ASSERT_TRUE(rip);

    const std::optional<MINIDUMP_EXCEPTION_STREAM> exception = dump.exception();
    const std::regex exceptionLine(R"(unhandled exception 0x([0-9a-f]+) at 0x([0-9a-f]+))");
    std::smatch found;
    const auto line = std::ranges::find_if(report, [&](const std::string& text) {
        return std::regex_search(text, found, exceptionLine);
    });
    ASSERT_EQ(exception.has_value(), line != report.end());
    if (!exception)
        return;
    EXPECT_EQ(exception->ThreadId, processId);
    EXPECT_EQ(exception->ExceptionRecord.ExceptionCode, std::stoul(found[1].str(), nullptr, 16));
    const uint64_t address = std::stoull(found[2].str(), nullptr, 16);
    EXPECT_EQ(exception->ExceptionRecord.ExceptionAddress, address);
    EXPECT_EQ(*rip, address) << "the thread's context is the exception's";
}

TEST_P(CrashReport, LeavesTheReportInTheTemporaryFolderAndOnStandardErrorAndEnds)
{
    const CrashRun& run = GetParam();
    const CrashCase& scenario = run.scenario;
    if (std::getenv(kChildVariable) != nullptr)
        crashAsChild(run);
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(runChild());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), scenario.signal) << "the signal that ended the child";

    // The child is gone; its report, and its dump with the debug-help library, are the only
    // crash files in the folder.
    const QStringList files =
        QDir(folder.path()).entryList({"VonariServer-crash-*"}, QDir::Files, QDir::Name);
    std::smatch named;
    const std::string report = files.value(files.size() - 1).toStdString();
    ASSERT_TRUE(std::regex_match(report, named, std::regex("VonariServer-crash-([0-9]+)\\.txt")))
        << files.join(' ').toStdString();
    const std::string dump = "VonariServer-crash-" + named[1].str() + ".dmp";
    EXPECT_EQ(files.size(), run.debugHelp ? 2 : 1) << files.join(' ').toStdString();
    if (run.debugHelp) {
        EXPECT_EQ(files.value(0).toStdString(), dump);
    }

    std::vector<std::string> expected;
    if (run.debugHelp)
        expected.push_back("\\[crash\\] minidump written: " + literally(path(dump)));
    expected.insert(expected.end(), scenario.report.begin(), scenario.report.end());
    const std::vector<std::string> text = crashLinesOf(path(report));
    const std::vector<std::string> stack = linesAfter(text, expected, "text report");

    std::vector<std::string> errors = scenario.before;
    errors.insert(errors.end(), expected.begin(), expected.end());
    const std::vector<std::string> standardError = crashLinesOf(path(kErrorsFile));
    EXPECT_EQ(linesAfter(standardError, errors, "standard error"), stack);
    const size_t lead = scenario.before.size();
    for (size_t i = 0; i < text.size() && lead + i < standardError.size(); ++i)
        EXPECT_EQ(standardError[lead + i], text[i]) << "the same report twice";

    std::smatch faulting;
    if (run.debugHelp && scenario.firstWalked != nullptr && text.size() >= expected.size() &&
        std::regex_match(text[expected.size() - 1], faulting, kFaultingFrameLine))
        expectStack(stack, scenario, faulting[1].str(), "stack");
    else
        EXPECT_TRUE(stack.empty()) << stack.front();
    if (run.debugHelp)
        expectDump(path(dump), std::stoul(named[1].str()), text);

    if (scenario.faultsIn != nullptr && text.size() >= expected.size()) {
        std::smatch offset;
        ASSERT_TRUE(
            std::regex_match(text[expected.size() - 1], offset, std::regex(kFrameInProgram)));
        // The exception's address is the faulting instruction, inside the function that faults.
        const uintptr_t at = std::stoull(offset[1].str(), nullptr, 16);
        const uintptr_t start = offsetInProgram(reinterpret_cast<const void*>(scenario.faultsIn));
        EXPECT_GE(at, start);
        EXPECT_LT(at, start + 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReport, testing::ValuesIn(crashRuns()),
                         [](const testing::TestParamInfo<CrashRun>& info) {
                             return std::string(info.param.scenario.name) +
                                    (info.param.debugHelp ? "" : "WithoutDebugHelp");
                         });

// Makes standard error a pipe whose reader has stopped reading, full, with a thread stuck
// writing a line to it.
void blockStandardError()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0 || !fillPipe(ends[1]))
        std::_Exit(2);
    dup2(ends[1], STDERR_FILENO);
    std::atomic<pid_t> writer{0};
    std::thread([&writer] {
        writer.store(gettid());
        logError("held up");
    }).detach();
    // Inside its write to descriptor 2, as the kernel shows the thread's system call.
    const bool stuck = waitUntil(
        [&] {
            std::ifstream call("/proc/self/task/" + std::to_string(writer.load()) + "/syscall");
            std::string number;
            std::string descriptor;
            call >> number >> descriptor;
            return writer.load() != 0 && number == "1" && descriptor == "0x2";
        },
        20'000);
    if (!stuck)
        std::_Exit(3);
}

// A crash while another thread waits to write to a standard error nobody reads: the report
// leaves standard error out rather than wait, and still reaches its file and ends the process.
TEST_F(CrashProcess, AStandardErrorNobodyReadsHoldsUpNeitherTheReportNorTheEnd)
{
    const CrashRun run{kCrashCases[0], true};
    if (std::getenv(kChildVariable) != nullptr) {
        blockStandardError();
        crashAsChild(run);
    }
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(runChild());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), run.scenario.signal) << "the signal that ended the child";
    const QStringList reports =
        QDir(folder.path()).entryList({"VonariServer-crash-*.txt"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    std::vector<std::string> expected{"\\[crash\\] minidump written: .*"};
    expected.insert(expected.end(), run.scenario.report.begin(), run.scenario.report.end());
    const std::vector<std::string> stack =
        linesAfter(crashLinesOf(path(reports[0].toStdString())), expected, "text report");
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack[0], "[crash] stack:");
}

// What the report's text file received.
class CapturedStream
{
public:
    CapturedStream() : stream(open_memstream(&buffer, &size)) {}
    ~CapturedStream()
    {
        if (stream != nullptr)
            std::fclose(stream);
        std::free(buffer);
    }

    FILE* get() const { return stream; }
    std::string text()
    {
        std::fflush(stream);
        return std::string(buffer, size);
    }

private:
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream;
};

TEST(CrashFrameLine, NamesTheModuleByItsFileNameWithTheOffsetElseTheBareAddress)
{
    char hex[32];
    const void* inProgram = reinterpret_cast<const void*>(&writeThroughBadPointer);
    std::snprintf(hex, sizeof hex, "%llx",
                  static_cast<unsigned long long>(offsetInProgram(inProgram)));
    const void* inLibrary = reinterpret_cast<const void*>(&std::fclose);
    Dl_info library = {};
    ASSERT_NE(dladdr(inLibrary, &library), 0);
    std::string libraryName = library.dli_fname;
    libraryName = libraryName.substr(libraryName.rfind('/') + 1);

    struct Row
    {
        const void* address;
        int index;
        std::string line;
    };
    const Row rows[] = {
        {inProgram, -1, "[crash]  -1 " + programName() + "+0x" + hex + "\n"},
        {inProgram, 47, "[crash]  47 " + programName() + "+0x" + hex + "\n"},
        {inLibrary, 3, "[crash]   3 " + libraryName + "+0x"},
        {reinterpret_cast<const void*>(0x10), 0, "[crash]   0 0x10\n"},
    };
    for (const Row& row : rows) {
        CapturedStream file;
        LogCapture console;
        writeFrameLine(file.get(), row.address, row.index);
        EXPECT_EQ(file.text().substr(0, row.line.size()), row.line);
        EXPECT_EQ(console.errors().substr(0, row.line.size()), row.line);
    }
}

} // namespace
} // namespace Vonari
