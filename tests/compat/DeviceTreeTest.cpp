/*
 * Checks interface lists, interface and node properties, node lookup and node status against a
 * small simulated tree. The fixture puts in one phantom and one present device with their
 * interfaces; the tests then query through the CM_* calls and change the tree through sim. The
 * last two tests work as a pair of processes sharing one tree: two named events make the peer's
 * changes come before the first process looks, and keep the peer waiting until it has looked.
 */
#include "PeerProcess.h"
#include "TestDriver.h"

#include <cfgmgr32.h>
#include <devpkey.h>
#include <handleapi.h>
#include <ntstatus.h>
#include <sim/DeviceTree.h>
#include <sim/DriverHost.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The configuration manager's device tree: what the CM_* calls answer, as Windows documents it.

namespace Vonari {
namespace {

// Seven of the eight trailing bytes are given, so the last one is zero.
constexpr GUID kClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
constexpr GUID kOtherClass = {0x99999999, 0x2222, 0x3333, {}};

class DeviceTree : public testing::Test
{
protected:
    // The machine's reset after every test empties the tree again.
    void SetUp() override
    {
        addDevice(u"ROOT\\DISPLAY\\0000", false); // a phantom
        addDevice(u"ROOT\\DISPLAY\\0001", true);
        // The devices have to be in the tree before their interfaces: adding an interface to a
        // device that is not there throws std::invalid_argument.
        sim::addDeviceInterface({kClass, u"\\\\?\\phantom#a", u"ROOT\\DISPLAY\\0000"});
        sim::addDeviceInterface({kClass, u"\\\\?\\present#b", u"ROOT\\DISPLAY\\0001"});
        sim::addDeviceInterface({kOtherClass, u"\\\\?\\present#other", u"ROOT\\DISPLAY\\0001"});
    }

    // A device with a problem gets both the flag and the code CM_PROB_FAILED_START; without one
    // the code is 0.
    static void addDevice(const char16_t* id, bool present, bool problem = false)
    {
        sim::Device device;
        device.instanceId = id;
        device.present = present;
        device.hasProblem = problem;
        device.problem = problem ? CM_PROB_FAILED_START : 0;
        sim::addDevice(device);
    }

    // The list as one size query and one fetch find it.
    static std::u16string list(ULONG flags, DEVINSTID_W device = nullptr)
    {
        // The CM_* list calls take a pointer to a non-const GUID, so the constant is copied first.
        GUID interfaceClass = kClass;
        ULONG size = 0;
        EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &interfaceClass, device, flags),
                  CONFIGRET(CR_SUCCESS));
        // The size counts characters, terminators included. Filling with '?' makes a unit that the
        // fetch left unwritten show up in the comparison.
        std::u16string buffer(size, u'?');
        EXPECT_EQ(
            CM_Get_Device_Interface_ListW(&interfaceClass, device, buffer.data(), size, flags),
            CONFIGRET(CR_SUCCESS));
        return buffer;
    }
};

TEST_F(DeviceTree, ListsHoldTheClassesInterfacesEachEndedAndTheWholeEndedAgain)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded zeros, which a plain literal would lose on conversion. One
    // interface of 13 characters comes to 15: its own terminator and the one that ends the list.
    EXPECT_EQ(list(CM_GET_DEVICE_INTERFACE_LIST_PRESENT), u"\\\\?\\present#b\0\0"s);
    EXPECT_EQ(list(CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES),
              u"\\\\?\\phantom#a\0\\\\?\\present#b\0\0"s);
    std::u16string phantom = u"root\\display\\0000";
    // Naming the device, here in lower case, does not lift the filter on presence: a phantom's
    // interface stays out. An empty list is a single terminator, not two.
    EXPECT_EQ(list(CM_GET_DEVICE_INTERFACE_LIST_PRESENT, phantom.data()), u"\0"s);
    sim::resetDeviceTree();
    EXPECT_EQ(list(CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES), u"\0"s);
}

TEST_F(DeviceTree, AListThatGrewAfterItsSizeWasAskedIsTooBigForTheBuffer)
{
    GUID interfaceClass = kClass;
    ULONG size = 0;
    // Flags of 0 mean present interfaces, so the size is 15 characters, for the present one alone.
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &interfaceClass, nullptr, 0),
              CONFIGRET(CR_SUCCESS));
    std::vector<std::string> calls;
    // Set only after the size query, so it runs within the fetch and before the list is measured.
    // The late interface has 16 characters, which raises the need from 15 to 13 + 1 + 16 + 1 + 1 =
    // 32.
    sim::setDeviceTreeHook([&](std::string_view call) {
        calls.emplace_back(call);
        sim::addDeviceInterface({kClass, u"\\\\?\\present#late", u"ROOT\\DISPLAY\\0001"});
    });
    std::u16string buffer(size, u'?');
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, buffer.data(), size, 0),
              CONFIGRET(CR_BUFFER_SMALL));
    // One entry shows that the hook ran once, for the fetch, and that adding an interface from
    // inside it did not call it again.
    EXPECT_EQ(calls, std::vector<std::string>{"CM_Get_Device_Interface_ListW"});
}

TEST_F(DeviceTree, ListCallsRefuseWhatWindowsRefuses)
{
    GUID interfaceClass = kClass;
    ULONG size = 0;
    char16_t buffer[64];
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(nullptr, &interfaceClass, nullptr, 0),
              CONFIGRET(CR_INVALID_POINTER));
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&size, nullptr, nullptr, 0),
              CONFIGRET(CR_INVALID_POINTER));
    // The two list flags have the values 0 and 1, so 2 is the first unknown one.
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &interfaceClass, nullptr, 2),
              CONFIGRET(CR_INVALID_FLAG));
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, nullptr, 64, 0),
              CONFIGRET(CR_INVALID_POINTER));
    // A length of zero counts as a bad argument even with a real buffer; it does not give
    // CR_BUFFER_SMALL.
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, buffer, 0, 0),
              CONFIGRET(CR_INVALID_POINTER));
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, buffer, 64, 2),
              CONFIGRET(CR_INVALID_FLAG));
}

TEST_F(DeviceTree, AnInterfaceNamesItsDeviceInstance)
{
    DEVPROPTYPE type = 0;
    ULONG bytes = 0;
    // Asks for the size with no buffer, and in upper case, as interface paths compare without
    // regard to case. The call fails with CR_BUFFER_SMALL yet sets bytes to 36: 17 characters and
    // a terminator at two bytes each.
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\PRESENT#B", &DEVPKEY_Device_InstanceId,
                                                &type, nullptr, &bytes, 0),
              CONFIGRET(CR_BUFFER_SMALL));
    const std::u16string expected = u"ROOT\\DISPLAY\\0001";
    ASSERT_EQ(bytes, (expected.size() + 1) * sizeof(char16_t));
    std::u16string value(expected.size() + 1, u'?');
    // bytes still holds the 36 from the size query and now serves as the buffer's capacity.
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\present#b", &DEVPKEY_Device_InstanceId,
                                                &type, reinterpret_cast<PBYTE>(value.data()),
                                                &bytes, 0),
              CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(type, ULONG(DEVPROP_TYPE_STRING));
    // The buffer is one longer than the id, so the terminator is part of the value and has to be
    // compared as well.
    EXPECT_EQ(value, expected + u'\0');

    // Shares the format id and differs in the property id, so a lookup that compared the format id
    // alone would wrongly find it.
    constexpr DEVPROPKEY kOtherKey = {DEVPKEY_Device_InstanceId.fmtid, 2};
    bytes = 0;
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\present#b", &kOtherKey, &type, nullptr,
                                                &bytes, 0),
              CONFIGRET(CR_NO_SUCH_VALUE));
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\gone", &DEVPKEY_Device_InstanceId, &type,
                                                nullptr, &bytes, 0),
              CONFIGRET(CR_NO_SUCH_DEVICE_INTERFACE));
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\present#b", &DEVPKEY_Device_InstanceId,
                                                &type, nullptr, &bytes, 1),
              CONFIGRET(CR_INVALID_FLAG));
}

struct Located
{
    const char16_t* id;
    ULONG flags;
    CONFIGRET result;
};

TEST_F(DeviceTree, APhantomIsLocatedOnlyWhenAskedFor)
{
    // The phantom flag widens the search: it finds present devices as well as phantoms, but not an
    // id that was never added. Ids match without regard to case.
    const Located kCases[] = {
        {u"ROOT\\DISPLAY\\0001", CM_LOCATE_DEVNODE_NORMAL, CR_SUCCESS},
        {u"root\\display\\0001", CM_LOCATE_DEVNODE_PHANTOM, CR_SUCCESS},
        {u"ROOT\\DISPLAY\\0000", CM_LOCATE_DEVNODE_NORMAL, CR_NO_SUCH_DEVNODE},
        {u"ROOT\\DISPLAY\\0000", CM_LOCATE_DEVNODE_PHANTOM, CR_SUCCESS},
        {u"ROOT\\DISPLAY\\0009", CM_LOCATE_DEVNODE_PHANTOM, CR_NO_SUCH_DEVNODE},
        {u"", CM_LOCATE_DEVNODE_NORMAL, CR_INVALID_DEVICE_ID},
        {u"ROOT\\DISPLAY\\0001", 0x100, CR_INVALID_FLAG},
    };
    for (const Located& c : kCases) {
        std::u16string id = c.id;
        // Starts non-zero, so the check below fails if a refused lookup leaves the old value
        // instead of writing 0.
        DEVINST node = 99;
        EXPECT_EQ(CM_Locate_DevNodeW(&node, id.data(), c.flags), c.result) << c.flags;
        EXPECT_EQ(node != 0, c.result == CR_SUCCESS);
    }
}

TEST_F(DeviceTree, StatusShowsAProblemAndAPhantomHasNone)
{
    addDevice(u"ROOT\\DISPLAY\\0002", true, true);
    // Locates with the phantom flag so that a phantom gets a node too; the refusal tested further
    // down then comes from the status call and not from the lookup.
    const auto status = [](const char16_t* id, ULONG& bits, ULONG& problem) {
        std::u16string name = id;
        DEVINST node = 0;
        EXPECT_EQ(CM_Locate_DevNodeW(&node, name.data(), CM_LOCATE_DEVNODE_PHANTOM),
                  CONFIGRET(CR_SUCCESS));
        return CM_Get_DevNode_Status(&bits, &problem, node, 0);
    };
    ULONG bits = 0;
    ULONG problem = 0;
    EXPECT_EQ(status(u"ROOT\\DISPLAY\\0001", bits, problem), CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(bits & DN_HAS_PROBLEM, 0u);
    EXPECT_NE(bits & DN_STARTED, 0u);
    EXPECT_EQ(problem, 0u);
    EXPECT_EQ(status(u"ROOT\\DISPLAY\\0002", bits, problem), CONFIGRET(CR_SUCCESS));
    EXPECT_NE(bits & DN_HAS_PROBLEM, 0u);
    EXPECT_EQ(problem, ULONG(CM_PROB_FAILED_START));
    // A phantom's node is a real handle whose device is absent, while 12345 is no node of the
    // tree, and the two get different errors.
    EXPECT_EQ(status(u"ROOT\\DISPLAY\\0000", bits, problem), CONFIGRET(CR_NO_SUCH_DEVINST));
    EXPECT_EQ(CM_Get_DevNode_Status(&bits, &problem, 12345, 0), CONFIGRET(CR_INVALID_DEVNODE));
}

TEST_F(DeviceTree, TheDriverPropertyNamesTheDriverKey)
{
    sim::Device device;
    device.instanceId = u"ROOT\\DISPLAY\\0002";
    device.driver = u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";
    sim::addDevice(device);
    const auto nodeOf = [](const char16_t* id) {
        std::u16string name = id;
        DEVINST node = 0;
        EXPECT_EQ(CM_Locate_DevNodeW(&node, name.data(), CM_LOCATE_DEVNODE_PHANTOM),
                  CONFIGRET(CR_SUCCESS));
        return node;
    };
    const DEVINST node = nodeOf(u"ROOT\\DISPLAY\\0002");
    // The driver key has 43 characters: 38 for the braced GUID, a backslash and four digits. With
    // the terminator that is 44, or 88 bytes.
    constexpr ULONG kNeeded = 44 * sizeof(WCHAR);

    ULONG bytes = 0;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, nullptr, &bytes, 0),
              CONFIGRET(CR_BUFFER_SMALL));
    EXPECT_EQ(bytes, kNeeded);
    WCHAR text[64] = {};
    // One byte short, 87 for 88. The call has to overwrite this with the full need, which the
    // check below can tell from the value passed in.
    bytes = kNeeded - 1;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, text, &bytes, 0),
              CONFIGRET(CR_BUFFER_SMALL));
    EXPECT_EQ(bytes, kNeeded);
    ULONG type = 0;
    // Capacity on the way in, 128 bytes, and bytes used on the way out, 88.
    bytes = sizeof text;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, &type, text, &bytes, 0),
              CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(std::u16string(text), device.driver);
    EXPECT_EQ(bytes, kNeeded);
    EXPECT_EQ(type, 1u); // REG_SZ

    // A node without a driver, another property, a node the tree lacks.
    bytes = sizeof text;
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(nodeOf(u"ROOT\\DISPLAY\\0001"), CM_DRP_DRIVER,
                                                nullptr, text, &bytes, 0),
              CONFIGRET(CR_NO_SUCH_VALUE));
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER + 1, nullptr, text, &bytes, 0),
              CONFIGRET(CR_NO_SUCH_VALUE));
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(12345, CM_DRP_DRIVER, nullptr, text, &bytes, 0),
              CONFIGRET(CR_INVALID_DEVNODE));
    // The length is required even when only the size is asked for, since it is where the answer
    // goes.
    EXPECT_EQ(CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, nullptr, nullptr, 0),
              CONFIGRET(CR_INVALID_POINTER));
}

TEST_F(DeviceTree, RemovingADeviceTakesItsInterfacesAlong)
{
    // The interface goes with its device, and the id is then unknown, so a new interface for it is
    // refused.
    sim::removeDevice(u"ROOT\\DISPLAY\\0001");
    using namespace std::string_literals;
    EXPECT_EQ(list(CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES), u"\\\\?\\phantom#a\0\0"s);
    EXPECT_THROW(sim::addDeviceInterface({kClass, u"\\\\?\\x", u"ROOT\\DISPLAY\\0001"}),
                 std::invalid_argument);
}

// The test passes the event names to the peer under these two variables, and the peer reads them
// back with PeerProcess::given.
constexpr char kPeerChangedVariable[] = "VONARI_TEST_TREE_CHANGED";
constexpr char kPeerSeenVariable[] = "VONARI_TEST_TREE_SEEN";
// Milliseconds: a minute at most on either side, so a partner that dies fails the test instead of
// hanging it.
constexpr DWORD kPeerWait = 60'000;

// Looks with the normal flag, so a phantom counts as not located. The id is copied because the
// call takes a non-const string.
bool located(const char16_t* id)
{
    std::u16string text = id;
    DEVINST node = 0;
    return CM_Locate_DevNodeW(&node, text.data(), CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
}

// The tree is the machine's, under the namespace root that the processes a test starts share:
// what one process adds or removes, another finds so. A device a process's driver host started
// runs in that process alone, and only it finds it.
TEST_F(DeviceTree, AnotherProcessFindsTheMachinesDevicesButNotThoseThisOneHosts)
{
    const sim::StartedDevice hosted = sim::startDevice(TestDriver::entry);
    ASSERT_EQ(hosted.status, STATUS_SUCCESS);
    ASSERT_EQ(hosted.instanceId, u"ROOT\\DISPLAY\\0000"); // over the machine's phantom
    // The phantom under this id would not be found with the normal flag, so it is the hosted
    // device that answers.
    EXPECT_TRUE(located(u"ROOT\\DISPLAY\\0000"));

    // Both events are auto-reset and start unsignalled. They must exist before the peer starts,
    // because the peer opens them by name and does not create them.
    const HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, u"TreeChanged");
    const HANDLE seen = CreateEventW(nullptr, FALSE, FALSE, u"TreeSeen");
    // The DISABLED_ prefix keeps the peer's half out of an ordinary run, where there would be no
    // events to open.
    PeerProcess peer("DeviceTreePeer.DISABLED_PeerFindsAndChangesTheMachinesDevices",
                     {{kPeerChangedVariable, "TreeChanged"}, {kPeerSeenVariable, "TreeSeen"}});
    ASSERT_TRUE(peer.started());
    // The message is built only on failure: it kills the peer first, so that finish does not wait
    // for one that is stuck, and then shows what it printed.
    ASSERT_EQ(WaitForSingleObject(changed, kPeerWait), WAIT_OBJECT_0)
        << (peer.kill(), peer.finish(), peer.printed());
    // The peer removed 0001 and added 0002; the hosted 0000 is untouched by either.
    EXPECT_FALSE(located(u"ROOT\\DISPLAY\\0001"));
    EXPECT_TRUE(located(u"ROOT\\DISPLAY\\0002"));
    EXPECT_TRUE(located(u"ROOT\\DISPLAY\\0000"));
    // Set after the three lookups, so they run while the peer is still waiting.
    SetEvent(seen);
    EXPECT_TRUE(peer.finish()) << peer.printed();
    CloseHandle(changed);
    CloseHandle(seen);
    sim::removeStartedDevice(hosted.instanceId);
}

// Without the fixture, which would fill the tree the two share.
TEST(DeviceTreePeer, DISABLED_PeerFindsAndChangesTheMachinesDevices)
{
    EXPECT_TRUE(located(u"ROOT\\DISPLAY\\0001"));
    // The test's hosted device is not here: the machine's phantom under it is.
    EXPECT_FALSE(located(u"ROOT\\DISPLAY\\0000"));
    DEVINST node = 0;
    std::u16string phantom = u"ROOT\\DISPLAY\\0000";
    EXPECT_EQ(CM_Locate_DevNodeW(&node, phantom.data(), CM_LOCATE_DEVNODE_PHANTOM),
              CONFIGRET(CR_SUCCESS));
    // Both changes to the tree come before changed is set, because the other process looks as soon
    // as it sees that event.
    sim::removeDevice(u"ROOT\\DISPLAY\\0001");
    sim::Device added;
    added.instanceId = u"ROOT\\DISPLAY\\0002";
    sim::addDevice(added);

    // Each handle asks for just the access it needs: EVENT_MODIFY_STATE to set the event,
    // SYNCHRONIZE to wait on it.
    const HANDLE changed =
        OpenEventW(EVENT_MODIFY_STATE, FALSE, PeerProcess::given(kPeerChangedVariable).c_str());
    const HANDLE seen =
        OpenEventW(SYNCHRONIZE, FALSE, PeerProcess::given(kPeerSeenVariable).c_str());
    ASSERT_NE(changed, nullptr);
    ASSERT_NE(seen, nullptr);
    SetEvent(changed);
    EXPECT_EQ(WaitForSingleObject(seen, kPeerWait), WAIT_OBJECT_0);
    CloseHandle(changed);
    CloseHandle(seen);
}

} // namespace
} // namespace Vonari
