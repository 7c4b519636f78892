/*
 * Compares what the Windows process, token, TCP table and shell calls report with real processes
 * on the Linux host. ListeningChild spawns a server and learns its port over a pipe; ownerInTable
 * then looks for that port in the listener tables, and other calls open the child by its pid. The
 * shell test runs /bin/sh and reads back the arguments it received. The fixture resets the
 * simulated machine around each test, so scripted failures do not carry over.
 */
#include <windows.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <shellapi.h>

#include <sim/Elevation.h>
#include <sim/Machine.h>
#include <sim/Processes.h>
#include <sim/Security.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The host's own processes and TCP listeners seen through the machine's process calls, and
// programs started through the shell.

extern char** environ;

namespace Vonari {
namespace {

// A child of the test that listens on a TCP port until it is killed: the scriptable server.
class ListeningChild
{
public:
    // Returns once the child has reported its port or the pipe has ended, so a non-zero port means
    // the child is already listening. On failure port stays 0, which the tests assert against.
    explicit ListeningChild(bool ipv6)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::string program = VONARI_FAKE_SERVER;
        std::string option = ipv6 ? "--listen6" : "--listen";
        // Port 0 lets the system pick a free one; the child reports the choice as "listening N".
        std::string any = "0";
        char* argv[] = {program.data(), option.data(), any.data(), nullptr};
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) != 0)
            child = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        char line[64] = {};
        // A read may bring only part of the line, so this goes on until a newline, the end of the
        // pipe or 63 bytes, which keeps the final zero. The parent's write end is closed by now;
        // while it was open, a child that died silently would leave the read waiting forever.
        for (size_t got = 0; got + 1 < sizeof(line) && !std::strchr(line, '\n');) {
            const ssize_t more = read(pipeEnds[0], line + got, sizeof(line) - 1 - got);
            if (more <= 0)
                break;
            got += size_t(more);
        }
        ::close(pipeEnds[0]);
        unsigned bound = 0;
        if (std::sscanf(line, "listening %u", &bound) == 1)
            port = uint16_t(bound);
    }
    ~ListeningChild()
    {
        // The check matters: kill with -1 would signal every process the user may signal. waitpid
        // then reaps the child so that no zombie is left.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // A copy would kill and reap the same pid a second time.
    ListeningChild(const ListeningChild&) = delete;
    ListeningChild& operator=(const ListeningChild&) = delete;

    pid_t child = -1;
    uint16_t port = 0;
};

// The listener table of the family as the two-call protocol reads it, or the error.
template <typename Table>
DWORD readTable(ULONG family, std::vector<BYTE>& bytes)
{
    DWORD size = 0;
    DWORD error = GetExtendedTcpTable(nullptr, &size, FALSE, family,
                                      TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return error;
    // A buffer that is present but too small has to be refused as well, and the call has to raise
    // the size from 4 to what it needs.
    DWORD tooSmall = 4;
    bytes.assign(size, 0);
    error = GetExtendedTcpTable(bytes.data(), &tooSmall, FALSE, family,
                                TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (error != ERROR_INSUFFICIENT_BUFFER || tooSmall < sizeof(Table))
        return ERROR_GEN_FAILURE;
    return GetExtendedTcpTable(bytes.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER,
                               0);
}

// The owner the family's table gives the port; -1 when no row has it.
template <typename Table>
int64_t ownerInTable(ULONG family, uint16_t port)
{
    std::vector<BYTE> bytes;
    // A failed read gives -2, so a test that expects -1 for an absent port cannot pass because of
    // it.
    if (readTable<Table>(family, bytes) != ERROR_SUCCESS)
        return -2;
    const auto* table = reinterpret_cast<const Table*>(bytes.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // The port is stored in network byte order: on a little-endian machine 8080, 0x1F90, reads
        // as 0x901F until ntohs swaps it.
        if (ntohs(u_short(table->table[i].dwLocalPort)) == port) {
            EXPECT_EQ(table->table[i].dwState, DWORD(MIB_TCP_STATE_LISTEN));
            return table->table[i].dwOwningPid;
        }
    }
    return -1;
}

std::u16string text(const std::string& utf8)
{
    return std::u16string(utf8.begin(), utf8.end());
}

std::u16string nameOfSid(PSID sid)
{
    WCHAR name[256];
    WCHAR domain[256];
    DWORD nameUnits = 256;
    DWORD domainUnits = 256;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name, &nameUnits, domain, &domainUnits, &use))
        return u"(failed)";
    // On success the unit count leaves out the terminating zero, so it is the length of the name.
    return std::u16string(name, nameUnits);
}

class HostProcesses : public testing::Test
{
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }
};

TEST_F(HostProcesses, ListenersAreFoundWithTheirOwnerInTheirFamilyOnly)
{
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6 only" : "IPv4");
        const ListeningChild holder(ipv6);
        ASSERT_NE(holder.port, 0);
        const int64_t v4 = ownerInTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, holder.port);
        const int64_t v6 = ownerInTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, holder.port);
        EXPECT_EQ(ipv6 ? v6 : v4, holder.child);
        // The IPv6 child listens on IPv6 only, so its port must be missing from the IPv4 table,
        // and the other way round.
        EXPECT_EQ(ipv6 ? v4 : v6, -1);
    }
    DWORD size = 0;
    EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_BASIC_LISTENER, 0),
              DWORD(ERROR_INVALID_PARAMETER));
    // The scripted error meets the next call of that name, whose arguments are otherwise valid.
    sim::failNext("GetExtendedTcpTable", ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER,
                                  0),
              DWORD(ERROR_NOT_SUPPORTED));
}

TEST_F(HostProcesses, AHostProcessIsNamedByItsImageAndUserAndEndsWithTheCodeGiven)
{
    const ListeningChild holder(false);
    ASSERT_NE(holder.port, 0);
    // Querying covers the image name, token and exit code, PROCESS_TERMINATE the ending, and
    // SYNCHRONIZE the wait.
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                    DWORD(holder.child));
    ASSERT_NE(process, nullptr);

    char program[4096] = {};
    // The reported image is a resolved path, so the configured one is resolved before they are
    // compared.
    ASSERT_NE(realpath(VONARI_FAKE_SERVER, program), nullptr);
    WCHAR image[MAX_PATH];
    DWORD units = MAX_PATH;
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, image, &units));
    EXPECT_EQ(std::u16string(image, units), text(program));

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(process, TOKEN_QUERY, &token));
    DWORD size = 0;
    // This call only asks for the size; with no buffer it is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    CloseHandle(token);
    // The SID lies inside the user buffer, not in the token, so it stays valid after the token's
    // handle is closed, but only as long as the buffer.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(sid),
                                   static_cast<uint8_t*>(sid) + GetLengthSid(sid)),
              sim::processUser());
    const std::u16string me = text(getpwuid(geteuid())->pw_name);
    EXPECT_EQ(nameOfSid(sid), me);
    WCHAR name[256];
    DWORD nameUnits = 256;
    ASSERT_TRUE(GetUserNameW(name, &nameUnits));
    EXPECT_EQ(std::u16string(name), me);
    // Unlike LookupAccountSidW, GetUserNameW counts the terminating zero: a name of three letters
    // gives 4.
    EXPECT_EQ(nameUnits, me.size() + 1);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    ASSERT_TRUE(TerminateProcess(process, 7));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 7u);
    // A process that has ended cannot be ended again, though the open handle still tells its exit
    // code.
    EXPECT_FALSE(TerminateProcess(process, 8));
    CloseHandle(process);

    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(holder.child)),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(HostProcesses, TheShellStartsAProgramWithItsParametersSplitAndMayBeRefused)
{
    const std::string out = testing::TempDir() + "/shell-arguments.txt";
    const std::u16string file = u"/bin/sh";
    // Without the C++ escapes the tail reads sh "two words" a\"b c\\d. The shell takes sh as $0
    // and prints the other three. By the Windows rules \" is a plain quote, while backslashes not
    // followed by a quote stay as they are, so c\\d keeps both.
    const std::u16string parameters =
        u"-c \"printf '%s\\n' \\\"$@\\\" > " + text(out)
        + u"; exit 3\" sh \"two words\" a\\\"b c\\\\d";
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = u"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(info.hProcess);
    std::ifstream written(out);
    std::stringstream lines;
    lines << written.rdbuf();
    EXPECT_EQ(lines.str(), "two words\na\"b\nc\\\\d\n");

    // info still carries the closed handle of the first run, so the null check below shows that a
    // refused start clears it.
    sim::refuseNextElevation();
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
    EXPECT_EQ(info.hProcess, nullptr);
    // The refusal was used up by the call before, so this one gets as far as looking for the file.
    const std::u16string missing = u"/nonexistent/VonariServer";
    info.lpFile = missing.c_str();
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace Vonari
