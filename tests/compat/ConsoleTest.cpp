/*
 * Exercises the simulated console: what the standard error handle reports about descriptor 2, how
 * a process reaches its parent's console by attaching, and what a debugger would collect.
 * StandardErrorSwap replaces descriptor 2 for the length of a scope, so what a handle reports
 * depends on the scope it is asked in. A file in a TemporaryFolder plays the console: text written
 * to CONOUT$ lands there and contentOf reads it back. Console and debugger state is shared by the
 * process until sim::reset clears it.
 */
#include "base/WideString.h"
#include "support/StandardErrorSwap.h"

#include <consoleapi.h>
#include <consoleapi3.h>
#include <debugapi.h>
#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <processenv.h>
#include <processthreadsapi.h>
#include <sim/Console.h>
#include <sim/Debugger.h>
#include <sim/Machine.h>
#include <wchar.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vonari {
namespace {

class TemporaryFolder
{
public:
    // mkdtemp replaces the trailing XXXXXX in place with a unique ending, so the pattern has to be
    // a writable string and not a literal.
    TemporaryFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "vonari-console-XXXXXX";
        m_path = mkdtemp(pattern.data());
    }
    // Takes the files along with the folder, so tests need not delete what they create in it.
    ~TemporaryFolder() { std::filesystem::remove_all(m_path); }
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file that cannot be opened reads as an empty string.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Descriptor { DiskFile, Pipe, Socket, Terminal, Closed };

struct FileTypeCase
{
    const char* name;
    Descriptor descriptor;
    DWORD type;
};

// A socket reports itself as a pipe. The Terminal row opens /dev/null, a character device as a
// terminal is. A closed descriptor yields no handle to ask, so there the test body supplies
// FILE_TYPE_UNKNOWN itself.
constexpr FileTypeCase kFileTypeCases[] = {
    {"DiskFile", Descriptor::DiskFile, FILE_TYPE_DISK},
    {"Pipe", Descriptor::Pipe, FILE_TYPE_PIPE},
    {"Socket", Descriptor::Socket, FILE_TYPE_PIPE},
    {"CharacterDevice", Descriptor::Terminal, FILE_TYPE_CHAR},
    {"Closed", Descriptor::Closed, FILE_TYPE_UNKNOWN},
};

class StandardErrorType : public testing::TestWithParam<FileTypeCase>
{
};

// The standard handle looks at descriptor 2 as it is at the time of the call.
TEST_P(StandardErrorType, FollowsWhatDescriptorTwoIs)
{
    const FileTypeCase& c = GetParam();
    TemporaryFolder folder;
    // A value of -1 marks an unused slot: files fill the first, a pipe or socket pair fills both,
    // and Closed leaves both at -1, which the closing loop below skips.
    int descriptors[2] = {-1, -1};
    switch (c.descriptor) {
    case Descriptor::DiskFile:
        descriptors[0] = open(folder.file("err").c_str(), O_WRONLY | O_CREAT, 0600);
        break;
    case Descriptor::Pipe: ASSERT_EQ(pipe(descriptors), 0); break;
    case Descriptor::Socket: ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, descriptors), 0); break;
    case Descriptor::Terminal: descriptors[0] = open("/dev/null", O_WRONLY); break;
    case Descriptor::Closed: break;
    }
    DWORD type = 0;
    HANDLE handle = nullptr;
    {
        // Standard error is written to, so a pipe gives its write end, the second descriptor; the
        // other kinds give the first. For Closed that is -1, which leaves descriptor 2 closed.
        const StandardErrorSwap swap(c.descriptor == Descriptor::Pipe ? descriptors[1]
                                                                      : descriptors[0]);
        // Handle and type are only recorded here; the expectations follow once the swap is over.
        handle = GetStdHandle(STD_ERROR_HANDLE);
        type = handle != nullptr ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    }
    for (const int descriptor : descriptors) {
        if (descriptor >= 0)
            close(descriptor);
    }
    EXPECT_EQ(handle == nullptr, c.descriptor == Descriptor::Closed);
    EXPECT_EQ(type, c.type);
    // Null says that there is no such handle, while INVALID_HANDLE_VALUE reports a failed call, as
    // for the unknown number in the next test.
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
}

INSTANTIATE_TEST_SUITE_P(StandardHandles, StandardErrorType, testing::ValuesIn(kFileTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardHandles, OnlyTheThreeNumbersAndTheirHandlesAreKnown)
{
    // Clearing the last error first proves that the code read afterwards comes from the call in
    // between.
    SetLastError(ERROR_SUCCESS);
    // Standard input, output and error are -10, -11 and -12, so -13 is the first number past them.
    EXPECT_EQ(GetStdHandle(DWORD(-13)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    HANDLE stale = nullptr;
    {
        const StandardErrorSwap swap(-1);
        EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), nullptr);
    }
    // With the swap over, descriptor 2 is open again and gives a handle; the next block closes the
    // descriptor beneath it.
    stale = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_NE(stale, nullptr);
    {
        // A handle taken while the descriptor was open tells nothing once it is closed.
        const StandardErrorSwap swap(-1);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileType(stale), DWORD(FILE_TYPE_UNKNOWN));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    int notAHandle = 0;
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFileType(&notAHandle), DWORD(FILE_TYPE_UNKNOWN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Console, NoneUnlessATestGivesOne)
{
    EXPECT_EQ(GetConsoleWindow(), nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(AttachConsole(ATTACH_PARENT_PROCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    TemporaryFolder folder;
    FILE* stream = std::fopen(folder.file("stream").c_str(), "w");
    ASSERT_NE(stream, nullptr);
    errno = 0;
    // The standard freopen closes its stream even when the new file cannot be opened; this call
    // has to keep it, as the write below shows.
    EXPECT_EQ(_wfreopen(W("CONOUT$"), W("w"), stream), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // The stream is left as it was.
    EXPECT_GT(std::fputs("still open", stream), 0);
    std::fclose(stream);
    EXPECT_EQ(contentOf(folder.file("stream")), "still open");
}

TEST(Console, ParentsConsoleIsReachedByAttaching)
{
    TemporaryFolder folder;
    sim::giveConsole(sim::ConsoleHolder::Parent, folder.file("console"));
    EXPECT_EQ(GetConsoleWindow(), nullptr);
    SetLastError(ERROR_SUCCESS);
    // Naming itself is a parameter error for a process without a console; attaching a second time,
    // further down, is an access error.
    EXPECT_FALSE(AttachConsole(GetCurrentProcessId()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(AttachConsole(ATTACH_PARENT_PROCESS));
    EXPECT_NE(GetConsoleWindow(), nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(AttachConsole(ATTACH_PARENT_PROCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    FILE* stream = std::fopen(folder.file("stream").c_str(), "w");
    ASSERT_NE(stream, nullptr);
    // Lower case here, so the device name is matched whatever its case. The same stream comes
    // back, now writing to the console's file, and its former file stays empty.
    ASSERT_EQ(_wfreopen(W("conout$"), W("w"), stream), stream);
    std::fputs("on the console\n", stream);
    std::fclose(stream);
    EXPECT_EQ(contentOf(folder.file("console")), "on the console\n");
    EXPECT_EQ(contentOf(folder.file("stream")), "");

    sim::reset();
    EXPECT_EQ(GetConsoleWindow(), nullptr);
}

TEST(Console, ProcessThatHasOneCannotAttachAgain)
{
    TemporaryFolder folder;
    // Here the process holds a console from the start, so even its first attempt to attach is
    // refused.
    sim::giveConsole(sim::ConsoleHolder::Process, folder.file("console"));
    EXPECT_NE(GetConsoleWindow(), nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(AttachConsole(ATTACH_PARENT_PROCESS));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST(Debugger, CollectsOutputAndIsAbsentUntilSet)
{
    EXPECT_FALSE(IsDebuggerPresent());
    OutputDebugStringW(W("first\n"));
    // A null string adds nothing and does not disturb what is collected around it.
    OutputDebugStringW(nullptr);
    OutputDebugStringW(W("second\n"));
    EXPECT_EQ(sim::debugOutput(), u"first\nsecond\n");
    sim::setDebuggerPresent(true);
    EXPECT_TRUE(IsDebuggerPresent());

    sim::reset();
    EXPECT_FALSE(IsDebuggerPresent());
    EXPECT_EQ(sim::debugOutput(), u"");
}

} // namespace
} // namespace Vonari
