#include "windows/IddInterface.h"

#include "windows/PlatformMachine.h"

#include <gtest/gtest.h>

#include <string>

// Finding the driver's interface and device node in the configuration manager's tree.

namespace Vonari {
namespace {

constexpr char16_t kPresentId[] = u"ROOT\\DISPLAY\\0001";
constexpr char16_t kPhantomId[] = u"ROOT\\DISPLAY\\0000";
constexpr char16_t kPresentPath[] = u"\\\\?\\ROOT#DISPLAY#0001#{c6a7f9b4}";
constexpr char16_t kPhantomPath[] = u"\\\\?\\ROOT#DISPLAY#0000#{c6a7f9b4}";

// Every fetch of the list finds it grown by one interface since the size query, for the
// first `rounds` fetches; answers the fetches seen.
class GrowingList
{
public:
    explicit GrowingList(int rounds)
    {
        sim::setDeviceTreeHook([this, rounds](std::string_view call) {
            if (call != "CM_Get_Device_Interface_ListW")
                return;
            if (++fetches <= rounds)
                sim::addDeviceInterface({GUID_DEVINTERFACE_VONARIIDD,
                                         u"\\\\?\\late" + std::u16string(size_t(fetches), u'#'),
                                         kPresentId});
        });
    }
    int fetches = 0;
};

class IddInterfaceTest : public testing::Test
{
};

TEST_F(IddInterfaceTest, AnEmptyTreeHasNoInterface)
{
    // Another class's interface is not the driver's.
    sim::Device other;
    other.instanceId = kPresentId;
    sim::addDevice(other);
    sim::addDeviceInterface({GUID{0x1, 0x2, 0x3, {}}, u"\\\\?\\other", kPresentId});
    WideString path = u"stale";
    EXPECT_EQ(iddInterfaceList(path), kIddInterfaceNone);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(iddInterfacePath().empty());
}

// The list of all devices starts with the phantom registered first; the path for opening the
// driver takes present devices only.
TEST_F(IddInterfaceTest, ThePathToOpenSkipsADeviceThatIsNotPresent)
{
    addIddDevice(kPhantomId, kPhantomPath, false);
    addIddDevice(kPresentId, kPresentPath, true);
    WideString path;
    EXPECT_EQ(iddInterfaceList(path), kIddInterfaceFound);
    EXPECT_EQ(path, kPhantomPath);
    EXPECT_EQ(iddInterfacePath(), kPresentPath);
}

TEST_F(IddInterfaceTest, OnlyAPhantomLeavesNoPathToOpen)
{
    addIddDevice(kPhantomId, kPhantomPath, false);
    WideString path;
    EXPECT_EQ(iddInterfaceList(path), kIddInterfaceFound);
    EXPECT_TRUE(iddInterfacePath().empty());
}

TEST_F(IddInterfaceTest, AListThatGrewIsFetchedAgain)
{
    addIddDevice(kPresentId, kPresentPath, true);
    GrowingList list(1);
    WideString path;
    EXPECT_EQ(iddInterfaceList(path), kIddInterfaceFound);
    EXPECT_EQ(path, kPresentPath);
    EXPECT_EQ(list.fetches, 2);
}

TEST_F(IddInterfaceTest, AListThatGrowsEveryRoundIsAnErrorAfterEightRounds)
{
    addIddDevice(kPresentId, kPresentPath, true);
    GrowingList list(100);
    WideString path;
    EXPECT_EQ(iddInterfaceList(path), kIddInterfaceListError);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(list.fetches, 8);
}

// The path for opening the driver is fetched once: a grown list gives no path.
TEST_F(IddInterfaceTest, ThePathToOpenIsNotFetchedAgain)
{
    addIddDevice(kPresentId, kPresentPath, true);
    GrowingList list(100);
    EXPECT_TRUE(iddInterfacePath().empty());
    EXPECT_EQ(list.fetches, 1);
}

TEST_F(IddInterfaceTest, TheDeviceNodeIsFoundAlsoForAPhantom)
{
    addIddDevice(kPhantomId, kPhantomPath, false);
    addIddDevice(kPresentId, kPresentPath, true);
    for (const char16_t* path : {kPhantomPath, kPresentPath}) {
        DEVINST node = 0;
        EXPECT_TRUE(findIddDevNode(path, node));
        DEVINST located = 0;
        const std::u16string id = path == kPhantomPath ? kPhantomId : kPresentId;
        ASSERT_EQ(CM_Locate_DevNodeW(&located, const_cast<char16_t*>(id.c_str()),
                                     CM_LOCATE_DEVNODE_PHANTOM),
                  CONFIGRET(CR_SUCCESS));
        EXPECT_EQ(node, located);
    }
}

TEST_F(IddInterfaceTest, NoDeviceNodeForAnUnknownOrVanishedInterface)
{
    addIddDevice(kPresentId, kPresentPath, true);
    DEVINST node = 0;
    EXPECT_FALSE(findIddDevNode(u"\\\\?\\ROOT#DISPLAY#0009#{none}", node));
    // The device goes between the interface's lookup and the node's.
    sim::setDeviceTreeHook([](std::string_view call) {
        if (call == "CM_Locate_DevNodeW")
            sim::removeDevice(kPresentId);
    });
    EXPECT_FALSE(findIddDevNode(kPresentPath, node));
}

} // namespace
} // namespace Vonari
