/*
 * Checks how named events are shared, kept apart and dropped, within one process and between two.
 * The main tests create events and then start a peer, which runs one of the DISABLED_ tests at the
 * end in a new process. Names and expectations reach the peer through environment variables, and
 * its result comes back as its exit status. An event the peer opens must exist before the peer
 * starts.
 */
#include "PeerProcess.h"

#include "base/WideString.h"

#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Vonari {
namespace {

// Milliseconds. The bound makes a peer that never signals fail the test instead of hanging it.
constexpr DWORD kLongWait = 60'000;

// The peers learn the names they act on from these.
constexpr char kNameVariable[] = "VONARI_TEST_EVENT";
constexpr char kReadyVariable[] = "VONARI_TEST_READY";
constexpr char kExpectVariable[] = "VONARI_TEST_EXPECT";

// Widens char by char, which is right for ASCII names; null gives an empty string.
std::u16string wideOf(const char* text)
{
    return text != nullptr ? std::u16string(text, text + std::char_traits<char>::length(text))
                           : std::u16string();
}

std::u16string peerName(const char* variable)
{
    return wideOf(std::getenv(variable));
}

bool nameExists(const WCHAR* name)
{
    // The probe holds a handle of its own for a moment, so it must close it or it would keep the
    // name alive. On failure the last error is left for the caller to check.
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event == nullptr)
        return false;
    CloseHandle(event);
    return true;
}

TEST(NamedEvents, OneNameIsOneEventAndGoesWithItsLastHandle)
{
    const HANDLE created = CreateEventW(nullptr, FALSE, FALSE, W("Local\\Shared"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The arguments of a second create do not change the event it opens.
    const HANDLE again = CreateEventW(nullptr, TRUE, TRUE, W("Shared"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // The second create asked for a signalled, manual-reset event. This time-out shows the first
    // state was kept, and the waits below show that auto reset was kept too.
    EXPECT_EQ(WaitForSingleObject(created, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(SetEvent(again));
    EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(again, 0), DWORD(WAIT_TIMEOUT)); // auto reset, taken once

    EXPECT_EQ(sim::openHandles().size(), 2u);
    EXPECT_EQ(sim::openHandles().front().name, u"Local\\Shared");
    CloseHandle(created);
    // One handle is closed but the other still holds the name.
    EXPECT_TRUE(nameExists(W("Local\\Shared")));
    CloseHandle(again);
    EXPECT_FALSE(nameExists(W("Local\\Shared")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(NamedEvents, GlobalAndLocalNamesStayApart)
{
    const HANDLE global = CreateEventW(nullptr, TRUE, FALSE, W("Global\\Apart"));
    EXPECT_FALSE(nameExists(W("Local\\Apart")));
    EXPECT_FALSE(nameExists(W("Apart")));
    const HANDLE local = CreateEventW(nullptr, TRUE, FALSE, W("Apart"));
    // Success rather than ERROR_ALREADY_EXISTS: the unprefixed name made a new, local event
    // although the global one is open.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(SetEvent(local));
    EXPECT_EQ(WaitForSingleObject(global, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(local);
    CloseHandle(global);
}

TEST(NamedEvents, AnotherProcessSetsTheEventThisOneWaitsOn)
{
    sim::setClockFactor(1000); // the wait's time-out is no shorter for it in real time
    // Made before the peer starts, because the peer opens the event and does not create it.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, W("Local\\Stop"));
    PeerProcess peer("NamedEvents.DISABLED_PeerSetsTheEvent", {{kNameVariable, "Local\\Stop"}});
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(peer.finish()) << peer.printed();
    CloseHandle(event);
}

TEST(NamedEvents, ANameLivesWhileAnyProcessHoldsItAndGoesWithAKilledHolder)
{
    const HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, W("Ready"));
    PeerProcess peer("NamedEvents.DISABLED_PeerHoldsTheName",
                     {{kNameVariable, "Global\\Held"}, {kReadyVariable, "Ready"}});
    ASSERT_TRUE(peer.started());
    // On failure the peer may be blocked for good, so it is killed first; finish() would otherwise
    // wait for its output to end.
    ASSERT_EQ(WaitForSingleObject(ready, kLongWait), WAIT_OBJECT_0) << (peer.kill(), peer.finish(), peer.printed());
    EXPECT_TRUE(nameExists(W("Global\\Held")));
    EXPECT_TRUE(nameExists(W("Global\\Held"))); // this process's last close left it to the peer

    peer.kill();
    // Waits until the killed process is gone, so the name is not looked up too early.
    peer.finish();
    // Cleared so that the error checked below must come from the failed open.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(nameExists(W("Global\\Held")));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // Made again, the name is a new event with the state it is made with.
    const HANDLE fresh = CreateEventW(nullptr, TRUE, TRUE, W("Global\\Held"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0);
    CloseHandle(fresh);
    CloseHandle(ready);
}

TEST(NamedEvents, RunsUnderDifferentRootsNeverMeet)
{
    const std::filesystem::path otherRoot = std::filesystem::path(sim::namespaceRoot()) / "other";
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, W("Rooted"));
    // The root cannot be changed while the event is open; the same call is made below once it is
    // closed.
    EXPECT_THROW(sim::setNamespaceRoot(otherRoot), std::logic_error);
    // The peer is given this run's own root first and must find the name, then the other root,
    // where it must not.
    for (const auto& [root, expect] : {std::pair{sim::namespaceRoot(), "present"},
                                       std::pair{otherRoot.string(), "missing"}}) {
        SCOPED_TRACE(root);
        PeerProcess peer("NamedEvents.DISABLED_PeerLooksForTheName",
                         {{kNameVariable, "Rooted"},
                          {kExpectVariable, expect},
                          {sim::kNamespaceVariable, root}});
        ASSERT_TRUE(peer.started());
        EXPECT_TRUE(peer.finish()) << peer.printed();
    }
    CloseHandle(event);

    sim::setNamespaceRoot(otherRoot);
    const HANDLE elsewhere = CreateEventW(nullptr, TRUE, FALSE, W("Rooted"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(elsewhere);
}

// The DISABLED_ prefix keeps the peer tests out of an ordinary run; PeerProcess selects one by
// name and enables it.
TEST(NamedEvents, DISABLED_PeerSetsTheEvent)
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, peerName(kNameVariable).c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(SetEvent(event));
    CloseHandle(event);
}

TEST(NamedEvents, DISABLED_PeerHoldsTheName)
{
    const HANDLE held = CreateEventW(nullptr, TRUE, FALSE, peerName(kNameVariable).c_str());
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, peerName(kReadyVariable).c_str());
    ASSERT_NE(held, nullptr);
    ASSERT_NE(ready, nullptr);
    // Set only after the name is held, so the waiting test can look for it at once.
    SetEvent(ready);
    WaitForSingleObject(held, INFINITE); // until killed
}

TEST(NamedEvents, DISABLED_PeerLooksForTheName)
{
    const bool expected = std::string(std::getenv(kExpectVariable)) == "present";
    EXPECT_EQ(nameExists(peerName(kNameVariable).c_str()), expected);
}

} // namespace
} // namespace Vonari
