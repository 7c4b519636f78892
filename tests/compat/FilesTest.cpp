/*
 * Checks the file, folder, environment and calendar calls against the answers and last errors
 * Windows programs expect. The file tests work in a temporary folder and prepare or inspect files
 * through the standard library, so the calls under test are not checked by themselves. Small
 * helpers open a file with a chosen sharing mode, and a table runs pairs of opens against each
 * other. The calendar test sets a time and then resets it, so the host's clock is back at its end.
 */
#include "base/WideString.h"
#include "support/ScopedVariable.h"

#include <sim/Calendar.h>
#include <sim/Machine.h>
#include <fileapi.h>
#include <handleapi.h>
#include <processenv.h>
#include <time.h>
#include <windows.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Vonari {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
class FilesTest : public ::testing::Test
{
protected:

    // Widens the path one byte at a time, which is right only for ASCII names.
    WideString path(const char* name) const
    {
        const std::string text = (folder / name).string();
        return WideString(text.begin(), text.end());
    }

    void put(const char* name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the next call opens it. An existing file is replaced.
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    // Answers an empty string for a missing file too, so it cannot tell a missing file from an
    // empty one.
    std::string contents(const char* name) const
    {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Must be declared before `folder`, which is initialised from its path.
    QTemporaryDir dir;
    const fs::path folder{dir.path().toStdString()};
};

HANDLE openForReading(const WideString& path, DWORD share)
{
    return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// CREATE_ALWAYS makes the file or empties the one there. The handle has write access only, so
// reading through it is refused.
HANDLE openForWriting(const WideString& path, DWORD share)
{
    return CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Makes a single read of up to `most` bytes and cuts the buffer to what came. Asking for 100 with
// six left gives those six.
std::string readAll(HANDLE file, DWORD most)
{
    std::string bytes(most, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes.data(), most, &read, nullptr));
    bytes.resize(read);
    return bytes;
}

TEST_F(FilesTest, ReadingOpensOnlyAFileThatIsThere)
{
    EXPECT_EQ(openForReading(path("absent"), FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // A missing folder on the way has an error of its own, different from a missing file in a
    // folder that exists.
    EXPECT_EQ(openForReading(path("no-folder/absent"), FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    put("present", "0123456789");
    const HANDLE file = openForReading(path("present"), FILE_SHARE_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Reads go on from where the last one stopped: four bytes, then the remaining six, then none.
    EXPECT_EQ(readAll(file, 4), "0123");
    EXPECT_EQ(readAll(file, 100), "456789");
    EXPECT_EQ(readAll(file, 100), ""); // the end of the file is no failure
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Flushing needs write access, so it fails on a handle opened for reading.
    EXPECT_FALSE(FlushFileBuffers(file));
    CloseHandle(file);
}

TEST_F(FilesTest, CreatingReplacesWhatWasThere)
{
    // Longer than the new text, so any of it left behind would show after "new".
    put("record", "a much longer earlier text");
    const HANDLE file = openForWriting(path("record"), 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(FlushFileBuffers(file));
    std::array<char, 4> buffer;
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(file, buffer.data(), 4, &read, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(file);
    EXPECT_EQ(contents("record"), "new");
}

// An open must share what every handle already open on the file does, and may not leave out
// what they hold.
struct SharingCase
{
    const char* name;
    bool firstWrites;
    DWORD firstShare;
    bool secondWrites;
    DWORD secondShare;
    bool opens;
};

// Both directions count. In the last case the writer shares reading, but the reader does not share
// the writing already going on, so it is refused; the case before differs only in adding
// FILE_SHARE_WRITE and opens.
constexpr SharingCase kSharing[] = {
    {"readers that share reading", false, FILE_SHARE_READ, false, FILE_SHARE_READ, true},
    {"a reader that shares nothing", false, 0, false, FILE_SHARE_READ, false},
    {"a second reader that shares nothing", false, FILE_SHARE_READ, false, 0, false},
    {"a writer while a reader shares only reading", false, FILE_SHARE_READ, true, FILE_SHARE_READ,
     false},
    {"a writer while a reader shares writing", false, FILE_SHARE_READ | FILE_SHARE_WRITE, true,
     FILE_SHARE_READ, true},
    {"a reader while an unshared writer holds it", true, 0, false, FILE_SHARE_READ, false},
    {"a reader while the writer shares reading", true, FILE_SHARE_READ, false,
     FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    {"a reader that does not share the writer's writing", true, FILE_SHARE_READ, false,
     FILE_SHARE_READ, false},
};

TEST_F(FilesTest, OpensFollowTheSharingOfTheHandlesOpenOnTheFile)
{
    for (const SharingCase& c : kSharing) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since a writer in the case before has emptied the file.
        put("shared", "kept");
        const auto open = [&](bool writes, DWORD share) {
            return writes ? openForWriting(path("shared"), share)
                          : openForReading(path("shared"), share);
        };
        const HANDLE first = open(c.firstWrites, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // Taken after the first open because a first writer has already emptied the file. With a
        // reader first it is "kept", which a refused second writer must leave in place.
        const std::string before = contents("shared");
        const HANDLE second = open(c.secondWrites, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(contents("shared"), before); // a refused writer empties nothing
        }
        CloseHandle(first);
        // Closed, the file takes any open again.
        const HANDLE again = open(c.secondWrites, 0);
        // The second open is repeated sharing nothing, the strictest request, so it succeeds only
        // if both earlier handles have let go of the file.
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

TEST_F(FilesTest, DeletingWaitsForHandlesThatDoNotShareIt)
{
    EXPECT_FALSE(DeleteFileW(path("absent").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    put("held", "x");
    // Shares reading but not deleting, so the delete is refused while this handle is open.
    const HANDLE reader = openForReading(path("held"), FILE_SHARE_READ);
    EXPECT_FALSE(DeleteFileW(path("held").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fs::exists(folder / "held"));
    CloseHandle(reader);

    const HANDLE sharing = openForReading(path("held"), FILE_SHARE_READ | FILE_SHARE_DELETE);
    EXPECT_TRUE(DeleteFileW(path("held").c_str()));
    // Closed before the check, so the test does not depend on whether the name goes at the delete
    // or at the last close.
    CloseHandle(sharing);
    EXPECT_FALSE(fs::exists(folder / "held"));

    fs::create_directory(folder / "folder");
    EXPECT_FALSE(DeleteFileW(path("folder").c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, AFolderIsCreatedOnceInAFolderThatExists)
{
    EXPECT_TRUE(CreateDirectoryW(path("made").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(folder / "made"));
    EXPECT_FALSE(CreateDirectoryW(path("made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is created; a missing parent is an error and is not made on
    // the way.
    EXPECT_FALSE(CreateDirectoryW(path("missing/made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    // A Windows path's separators.
    EXPECT_TRUE(CreateDirectoryW((path("made") + W("\\inner")).c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(folder / "made" / "inner"));
}

TEST(Environment, VariablesReadAsWindowsGivesThem)
{
    // The last two bytes are one character in UTF-8, so the 11 bytes become 10 wide characters.
    ScopedVariable set("VONARI_FILES_TEST", "C:\\Users\\\xc3\xa9");
    std::array<WCHAR, 64> buffer;
    // When the buffer is too small the answer is the size needed with the terminator, 10 + 1 = 11.
    // When it fits, the answer is the length without it, 10.
    EXPECT_EQ(GetEnvironmentVariableW(W("VONARI_FILES_TEST"), buffer.data(), 3), 11u);
    EXPECT_EQ(GetEnvironmentVariableW(W("VONARI_FILES_TEST"), buffer.data(), 64), 10u);
    EXPECT_EQ(WideString(buffer.data()), W("C:\\Users\\\u00e9"));

    ScopedVariable empty("VONARI_FILES_TEST", "");
    // The answer is 0 here as well as for a variable that is not set, and only the last error
    // tells them apart. Starting from another error shows that the call itself writes
    // ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_EQ(GetEnvironmentVariableW(W("VONARI_FILES_TEST"), buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    ScopedVariable unset("VONARI_FILES_TEST", std::nullopt);
    EXPECT_EQ(GetEnvironmentVariableW(W("VONARI_FILES_TEST"), buffer.data(), 64), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
}

TEST(Calendar, TheHostsTimeUnlessATestSetsIt)
{
    // Read once and compared at both ends of the test, so the two seconds of leeway must also
    // cover the time the test takes.
    const __time64_t host = __time64_t(time(nullptr));
    EXPECT_LE(std::llabs(_time64(nullptr) - host), 2);
    sim::setCalendarTime(1'700'000'000);
    // The time comes back both as the answer and through the pointer, and the two must agree.
    __time64_t stored = 0;
    EXPECT_EQ(_time64(&stored), 1'700'000'000);
    EXPECT_EQ(stored, 1'700'000'000);
    sim::reset();
    EXPECT_LE(std::llabs(_time64(nullptr) - host), 2);
}

} // namespace
} // namespace Vonari
