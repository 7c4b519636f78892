/*
 * Checks the simulated process table through the Windows calls that list, open, query, end and
 * start processes, and read their memory. Tests add processes through sim, open them with chosen
 * access rights, and compare what the calls report with sim's own record. A handle's rights decide
 * what it may do, so several tests open the same process more than once. The helpers turn a
 * snapshot, an image path and a token's user into plain values that can be compared.
 */
#include <windows.h>

#include <securitybaseapi.h>
#include <tlhelp32.h>

#include <sim/Machine.h>
#include <sim/Processes.h>
#include <sim/Security.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The machine's process table: simulated processes found, named, ended and started, their
// tokens, and their memory as another process reads it.

namespace Vonari {
namespace {

const std::vector<uint8_t> kOtherUser = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0,
                                         0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xe9, 3, 0, 0};

// Returns process ids and file names in the order the snapshot gives them, which the tests rely on
// when they index the result.
std::vector<std::pair<DWORD, std::u16string>> snapshot()
{
    std::vector<std::pair<DWORD, std::u16string>> seen;
    const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(taken, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size must be set before the first call, or Process32FirstW fails.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(taken, &entry); more; more = Process32NextW(taken, &entry))
        seen.emplace_back(entry.th32ProcessID, std::u16string(entry.szExeFile));
    // The loop also stops on an error; this code shows that it stopped at the end of the list.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    CloseHandle(taken);
    return seen;
}

std::u16string imageOf(HANDLE process)
{
    WCHAR image[MAX_PATH];
    // Holds the buffer's capacity going in and the path's length, without the terminator, coming
    // out.
    DWORD units = MAX_PATH;
    if (!QueryFullProcessImageNameW(process, 0, image, &units))
        return u"(failed)";
    return std::u16string(image, units);
}

std::vector<uint8_t> userOfToken(HANDLE token)
{
    DWORD size = 0;
    // This call is meant to fail: with no buffer it only reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const auto* sid = static_cast<const uint8_t*>(user->User.Sid);
    // The SID lies inside the local buffer, so its bytes are copied out before the buffer goes.
    return std::vector<uint8_t>(sid, sid + GetLengthSid(user->User.Sid));
}

TEST(Processes, AddedProcessesAreListedNamedAndEndedOnce)
{
    const DWORD first = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    const DWORD second = sim::addProcess({u"C:\\Tools\\Clock.exe", 2, {}});

    const auto listed = snapshot();
    ASSERT_EQ(listed.size(), 3u);
    // This process comes first, followed by the added ones in the order they were added. The names
    // are file names without the folder.
    EXPECT_EQ(listed[0].first, GetCurrentProcessId());
    EXPECT_EQ(listed[1], std::make_pair(first, std::u16string(u"explorer.exe")));
    EXPECT_EQ(listed[2], std::make_pair(second, std::u16string(u"Clock.exe")));

    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(second, &session));
    EXPECT_EQ(session, 2u);
    sim::setCurrentSession(3);
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(session, 3u);

    // PROCESS_QUERY_INFORMATION grants the limited right too.
    const HANDLE named = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, first);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(imageOf(named), u"C:\\Windows\\explorer.exe");
    WCHAR tooSmall[4];
    DWORD units = 4;
    // The path is longer than four units, so the call must fail and not hand back a shortened
    // path.
    EXPECT_FALSE(QueryFullProcessImageNameW(named, 0, tooSmall, &units));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A handle opened for queries cannot end the process. The wait below confirms that it is still
    // running.
    EXPECT_FALSE(TerminateProcess(named, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(named);

    // SYNCHRONIZE is needed for the waits, PROCESS_TERMINATE for ending it.
    const HANDLE stopper = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first);
    ASSERT_NE(stopper, nullptr);
    EXPECT_EQ(WaitForSingleObject(stopper, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateProcess(stopper, 7));
    // TerminateProcess may return before the process has ended, so the wait allows up to ten
    // seconds.
    EXPECT_EQ(WaitForSingleObject(stopper, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(TerminateProcess(stopper, 8));
    CloseHandle(stopper);

    // The exit code is still 7, not the 8 of the refused second call. Unlike the snapshot, this
    // list leaves out the test's own process, so index 0 is the first one added.
    EXPECT_EQ(sim::processes()[0].exitCode.value_or(0), 7u);
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, first), nullptr);
    EXPECT_FALSE(ProcessIdToSessionId(first, &session));
    // What remains is this process and the second one added.
    EXPECT_EQ(snapshot().size(), 2u);
}

TEST(Processes, StartsRunUnderTheTokensUserOrTheCallersAndAreRecorded)
{
    const DWORD explorer = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, kOtherUser});
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, explorer);
    HANDLE token = nullptr;
    // TOKEN_QUERY is for reading the user, TOKEN_DUPLICATE for the copies made below.
    ASSERT_TRUE(OpenProcessToken(process, TOKEN_DUPLICATE | TOKEN_QUERY, &token));
    EXPECT_EQ(userOfToken(token), kOtherUser);
    HANDLE impersonation = nullptr;
    HANDLE primary = nullptr;
    // The two copies differ only in type, so the type alone explains why one start is refused and
    // the other works.
    ASSERT_TRUE(DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                 TokenImpersonation, &impersonation));
    ASSERT_TRUE(DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                 TokenPrimary, &primary));

    // Kept in a writable string because CreateProcess-style calls take a mutable command line.
    std::u16string line = u"\"C:\\Windows\\explorer.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Only a primary token starts a process.
    EXPECT_FALSE(CreateProcessWithTokenW(impersonation, 0, nullptr, line.data(), 0, nullptr,
                                         nullptr, &startup, &started));
    ASSERT_TRUE(CreateProcessWithTokenW(primary, 0, nullptr, line.data(), 0, nullptr, nullptr,
                                        &startup, &started));
    // The image is taken from the command line, without its quotes.
    EXPECT_EQ(imageOf(started.hProcess), u"C:\\Windows\\explorer.exe");
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    std::u16string plain = u"C:\\Tools\\clock.exe --quiet";
    ASSERT_TRUE(CreateProcessW(nullptr, plain.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);

    const std::vector<sim::ProcessStart> starts = sim::processStarts();
    // Two, not three: the start refused for its impersonation token leaves no record.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].commandLine, line);
    EXPECT_TRUE(starts[0].withToken);
    EXPECT_EQ(starts[1].commandLine, plain);
    EXPECT_FALSE(starts[1].withToken);
    const std::vector<sim::ProcessState> all = sim::processes();
    ASSERT_EQ(all.size(), 3u);
    // Index 0 is the explorer added at the top; 1 was started with its token and so has its user,
    // while 2 was started plainly and has the caller's.
    EXPECT_EQ(all[1].user, kOtherUser);
    EXPECT_EQ(all[2].imagePath, u"C:\\Tools\\clock.exe");
    EXPECT_EQ(all[2].user, sim::processUser());

    sim::failNext("CreateProcessW", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateProcessW(nullptr, plain.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &started));
    // The failed start adds nothing, so the count is still two.
    EXPECT_EQ(sim::processStarts().size(), 2u);
    for (const HANDLE handle : {primary, impersonation, token, process})
        CloseHandle(handle);
}

TEST(Processes, MemoryIsReadWithinItsBlockAndReadsCanBeCutShort)
{
    const DWORD explorer = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    const HANDLE reader = OpenProcess(PROCESS_VM_READ, FALSE, explorer);
    // PROCESS_VM_READ alone does not allow allocating; that takes PROCESS_VM_OPERATION, which the
    // second handle has.
    EXPECT_EQ(VirtualAllocEx(reader, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, explorer);
    void* page = VirtualAllocEx(process, nullptr, 64, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sim::reservedBlocks(explorer), 1u);

    // The first byte starts as 1, so finding 0 after the read proves that the new block's zeros
    // were copied over it.
    uint8_t bytes[80] = {1};
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(process, page, bytes, 64, &read));
    EXPECT_EQ(read, 64u);
    EXPECT_EQ(bytes[0], 0);
    // Past the block's end, only what lies within.
    EXPECT_FALSE(ReadProcessMemory(process, static_cast<uint8_t*>(page) + 32, bytes, 64, &read));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PARTIAL_COPY));
    // The block is 64 bytes and the read starts at 32, so 32 of the 64 bytes asked for are left to
    // copy.
    EXPECT_EQ(read, 32u);
    // Cuts the second read from here to 10 bytes. The first and third reads of 16 go through
    // whole, and the short one fails but reports the 10 bytes.
    sim::shortenRead(10, 2);
    EXPECT_TRUE(ReadProcessMemory(process, page, bytes, 16, &read));
    EXPECT_FALSE(ReadProcessMemory(process, page, bytes, 16, &read));
    EXPECT_EQ(read, 10u);
    EXPECT_TRUE(ReadProcessMemory(process, page, bytes, 16, &read));

    // MEM_RELEASE takes the address the allocation returned and a size of 0, so a pointer 8 bytes
    // in is refused and the block stays.
    EXPECT_FALSE(VirtualFreeEx(process, static_cast<uint8_t*>(page) + 8, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFreeEx(process, page, 0, MEM_RELEASE));
    EXPECT_EQ(sim::reservedBlocks(explorer), 0u);
    EXPECT_FALSE(ReadProcessMemory(process, page, bytes, 16, &read));
    // After the release nothing can be read, and the count is set to 0 and not left at the 16 of
    // the last good read.
    EXPECT_EQ(read, 0u);
    CloseHandle(process);
    CloseHandle(reader);
}

} // namespace
} // namespace Vonari
