#include "PeerProcess.h"

#include <windows.h>

#include <winreg.h>

#include <sim/Machine.h>
#include <sim/Registry.h>

#include <gtest/gtest.h>

#include <array>

#include <sys/inotify.h>
#include <unistd.h>

// Change watches on the registry's keys: one notice per arming, for a change of a value of that
// key, made here or by another process of the run.

namespace Vonari {
namespace {

constexpr char16_t kThemeKey[] = u"Software\\Test\\Theme";
constexpr DWORD kNotifyWait = 60'000;
constexpr DWORD kQuiet = 200;

// Counts the times a file in the folder is opened from now on.
class FileOpenings
{
public:
    explicit FileOpenings(const std::string& folder)
        : changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        // With the closes, so that no two openings in a row merge into one event.
        watching = changes >= 0
                   && inotify_add_watch(changes, folder.c_str(), IN_OPEN | IN_CLOSE) >= 0;
    }
    ~FileOpenings()
    {
        if (changes >= 0)
            close(changes);
    }
    FileOpenings(const FileOpenings&) = delete;
    FileOpenings& operator=(const FileOpenings&) = delete;

    bool watches() const { return watching; }

    int count()
    {
        alignas(inotify_event) std::array<char, 4096> events;
        for (ssize_t got; (got = read(changes, events.data(), events.size())) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                opened += (event->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return opened;
    }

private:
    int changes;
    bool watching = false;
    int opened = 0;
};

class RegistryNotify : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::setRegistryDword(HKEY_CURRENT_USER, kThemeKey, u"Light", 1);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kThemeKey, 0, KEY_NOTIFY, &key), ERROR_SUCCESS);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override
    {
        if (key != nullptr)
            RegCloseKey(key);
        CloseHandle(event);
    }

    LSTATUS arm(DWORD filter = REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_THREAD_AGNOSTIC)
    {
        return RegNotifyChangeKeyValue(key, FALSE, filter, event, TRUE);
    }

    HKEY key = nullptr;
    HANDLE event = nullptr;
};

TEST_F(RegistryNotify, AChangeOfTheKeySetsTheEventOncePerArming)
{
    ASSERT_EQ(arm(), ERROR_SUCCESS);
    sim::setRegistryDword(HKEY_CURRENT_USER, u"Software\\Test\\Other", u"Light", 0);
    sim::setRegistryDword(HKEY_CURRENT_USER, kThemeKey, u"Light", 1); // the same value again
    EXPECT_EQ(WaitForSingleObject(event, kQuiet), DWORD(WAIT_TIMEOUT));

    sim::setRegistryDword(HKEY_CURRENT_USER, kThemeKey, u"Light", 0);
    ASSERT_EQ(WaitForSingleObject(event, kNotifyWait), WAIT_OBJECT_0);
    ResetEvent(event);
    sim::setRegistryDword(HKEY_CURRENT_USER, kThemeKey, u"Light", 1);
    EXPECT_EQ(WaitForSingleObject(event, kQuiet), DWORD(WAIT_TIMEOUT));

    ASSERT_EQ(arm(REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    sim::removeRegistryValue(HKEY_CURRENT_USER, kThemeKey, u"Light");
    EXPECT_EQ(WaitForSingleObject(event, kNotifyWait), WAIT_OBJECT_0);
}

// An armed watch sleeps until the registry changes: it does not keep reading the registry,
// whose lock every other process's reads and writes wait for.
TEST_F(RegistryNotify, AnArmedWatchLeavesTheRegistryAloneWhileNothingChanges)
{
    FileOpenings openings(sim::namespaceRoot());
    ASSERT_TRUE(openings.watches());
    ASSERT_EQ(arm(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, kQuiet), DWORD(WAIT_TIMEOUT));
    // Its look when armed, and its thread's first.
    EXPECT_LE(openings.count(), 2);
}

TEST_F(RegistryNotify, RefusedFlagsAndClosedKeys)
{
    EXPECT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, FALSE),
              ERROR_INVALID_PARAMETER);
    sim::refuseThreadAgnosticNotify();
    EXPECT_EQ(arm(), ERROR_INVALID_PARAMETER);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kThemeKey, 0, KEY_QUERY_VALUE, &reader),
              ERROR_SUCCESS);
    EXPECT_EQ(RegNotifyChangeKeyValue(reader, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
              ERROR_ACCESS_DENIED);
    RegCloseKey(reader);

    // Closing the key ends its watch and sets the event, so a waiter never takes the key for
    // still open; a change after that sets it no more.
    ASSERT_EQ(arm(REG_NOTIFY_CHANGE_LAST_SET), ERROR_SUCCESS);
    RegCloseKey(key);
    key = nullptr;
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    sim::setRegistryDword(HKEY_CURRENT_USER, kThemeKey, u"Light", 0);
    EXPECT_EQ(WaitForSingleObject(event, kQuiet), DWORD(WAIT_TIMEOUT));
}

TEST_F(RegistryNotify, AChangeByAnotherProcessSetsTheEvent)
{
    ASSERT_EQ(arm(), ERROR_SUCCESS);
    PeerProcess peer("RegistryNotifyPeer.DISABLED_PeerTurnsTheThemeDark", {});
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(WaitForSingleObject(event, kNotifyWait), WAIT_OBJECT_0)
        << (peer.kill(), peer.finish(), peer.printed());
    EXPECT_TRUE(peer.finish()) << peer.printed();
}

// Without the fixture's reset of the registry the two share.
TEST(RegistryNotifyPeer, DISABLED_PeerTurnsTheThemeDark)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kThemeKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const DWORD dark = 0;
    EXPECT_EQ(RegSetValueExW(key, u"Light", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dark),
                             sizeof dark),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace
} // namespace Vonari
