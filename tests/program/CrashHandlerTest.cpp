#include "program/CrashHandler.h"
#include "program/TerminateHandler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Vonari {
namespace {

// Where the child's standard error goes, beside its report.
constexpr char kErrorsFile[] = "stderr.txt";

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

[[gnu::noinline]] void callBadAddress()
{
    void (*volatile function)() = reinterpret_cast<void (*)()>(0x30);
    function();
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

std::vector<std::string> linesOf(const std::string& path)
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
    // The report's lines, as patterns, after what precedes the report on standard error.
    std::vector<std::string> before;
    std::vector<std::string> report;
    // The code that faults, whose frame line the report has; null for a bare address.
    void (*faultsIn)();
};

void PrintTo(const CrashCase& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// The program's file name holds no character a pattern treats specially.
const std::string kFrameInProgram = "\\[crash\\]  -1 " + programName() + "\\+0x([0-9a-f]+)";

const CrashCase kCrashCases[] = {
    {"WriteThroughBadPointer", writeThroughBadPointer, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x[0-9a-f]+",
      "\\[crash\\] writing address 0x10",
      kFrameInProgram},
     writeThroughBadPointer},
    {"ReadThroughBadPointer", readThroughBadPointer, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x[0-9a-f]+",
      "\\[crash\\] reading address 0x20",
      kFrameInProgram},
     readThroughBadPointer},
    {"CallBadAddress", callBadAddress, SIGSEGV, {},
     {"\\[crash\\] unhandled exception 0xc0000005 at 0x30", "\\[crash\\] executing address 0x30",
      "\\[crash\\]  -1 0x30"},
     nullptr},
    {"DivideByZero", divideByZero, SIGFPE, {},
     {"\\[crash\\] unhandled exception 0xc0000094 at 0x[0-9a-f]+", kFrameInProgram}, divideByZero},
    {"Terminate", callTerminate, SIGABRT, {"\\[crash\\] std::terminate\\(\\) called"},
     {"\\[crash\\] no exception record"}, nullptr},
};

// Set in the child's environment: the test it runs crashes instead of starting a child.
constexpr char kChildVariable[] = "VONARI_CRASH_CHILD";

// Crashes the way the case says, with the crash filter installed.
[[noreturn]] void crashAsChild(const CrashCase& scenario)
{
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // An earlier crash of a process with this id left a longer report.
    char earlier[4096];
    std::snprintf(earlier, sizeof earlier, "%s/VonariServer-crash-%d.txt", std::getenv("TMP"),
                  int(getpid()));
    std::ofstream(earlier) << std::string(4096, 'x') << "\n";
    installCrashFilter();
    std::set_terminate(onTerminate);
    scenario.crash();
    std::_Exit(0);
}

class CrashReport : public testing::TestWithParam<CrashCase>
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

// Each pattern matches its line, and there are no more lines.
void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                 const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(lines.size(), patterns.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
}

TEST_P(CrashReport, LeavesTheReportInTheTemporaryFolderAndOnStandardErrorAndEnds)
{
    const CrashCase& scenario = GetParam();
    if (std::getenv(kChildVariable) != nullptr)
        crashAsChild(scenario);
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(runChild());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.exitCode(), scenario.signal) << "the signal that ended the child";

    // The child is gone; its report is the only one in the folder.
    const QStringList reports = QDir(folder.path()).entryList({"VonariServer-crash-*"});
    ASSERT_EQ(reports.size(), 1) << reports.join(' ').toStdString();
    ASSERT_TRUE(std::regex_match(reports[0].toStdString(),
                                 std::regex("VonariServer-crash-[0-9]+\\.txt")));
    const std::vector<std::string> report = linesOf(path(reports[0].toStdString()));
    expectLines(report, scenario.report, "text report");

    std::vector<std::string> errors = scenario.before;
    errors.insert(errors.end(), scenario.report.begin(), scenario.report.end());
    const std::vector<std::string> standardError = linesOf(path(kErrorsFile));
    expectLines(standardError, errors, "standard error");
    const size_t lead = scenario.before.size();
    for (size_t i = 0; i < report.size() && lead + i < standardError.size(); ++i)
        EXPECT_EQ(standardError[lead + i], report[i]) << "the same report twice";

    if (scenario.faultsIn != nullptr && !report.empty()) {
        std::smatch offset;
        ASSERT_TRUE(std::regex_match(report.back(), offset, std::regex(kFrameInProgram)));
        // The exception's address is the faulting instruction, inside the function that faults.
        const uintptr_t at = std::stoull(offset[1].str(), nullptr, 16);
        const uintptr_t start = offsetInProgram(reinterpret_cast<const void*>(scenario.faultsIn));
        EXPECT_GE(at, start);
        EXPECT_LT(at, start + 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReport, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) {
                             return std::string(info.param.name);
                         });

// What a stream received.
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
        CapturedStream stream;
        writeFrameLine(stream.get(), row.address, row.index);
        EXPECT_EQ(stream.text().substr(0, row.line.size()), row.line);
    }
}

} // namespace
} // namespace Vonari
