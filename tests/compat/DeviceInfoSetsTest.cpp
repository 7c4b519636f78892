#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <sim/DeviceInfoSets.h>
#include <sim/DeviceTree.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// SetupAPI's device information sets over the device tree: what the SetupDi* calls answer, as
// Windows documents it.

namespace Vonari {
namespace {

using namespace std::string_literals;

constexpr GUID kDisplay = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1,
                                                        0x03, 0x18}};
constexpr GUID kUsb = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00,
                                                    0x00}};
constexpr GUID kUnknown = {0x12345678, 0x1, 0x2, {}};
constexpr GUID kInterfaceClass = {0x11111111, 0x2222, 0x3333, {}};

SP_DEVINFO_DATA deviceData()
{
    SP_DEVINFO_DATA data = {};
    data.cbSize = sizeof(data);
    return data;
}

std::optional<sim::Device> deviceOf(std::u16string_view instanceId)
{
    for (const sim::Device& device : sim::devices()) {
        if (device.instanceId == instanceId)
            return device;
    }
    return std::nullopt;
}

// A set that the test destroys itself, checking that it can.
class OpenSet
{
public:
    explicit OpenSet(HDEVINFO handle)
        : handle(handle)
    {
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    }
    ~OpenSet() { EXPECT_TRUE(SetupDiDestroyDeviceInfoList(handle)); }
    OpenSet(const OpenSet&) = delete;
    OpenSet& operator=(const OpenSet&) = delete;

    // The instance ids of the elements, in the set's order.
    std::vector<std::u16string> ids() const
    {
        std::vector<std::u16string> ids;
        SP_DEVINFO_DATA data = deviceData();
        for (DWORD index = 0; SetupDiEnumDeviceInfo(handle, index, &data); ++index)
            ids.push_back(idOf(data));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
        return ids;
    }

    std::u16string idOf(SP_DEVINFO_DATA& data) const
    {
        char16_t id[MAX_DEVICE_ID_LEN] = {};
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(handle, &data, id, MAX_DEVICE_ID_LEN, nullptr));
        return id;
    }

    const HDEVINFO handle;
};

class DeviceInfoSets : public testing::Test
{
protected:
    // The machine's reset after every test empties the tree again.
    void SetUp() override
    {
        addDevice(u"ROOT\\DISPLAY\\0000", u"Display", u"ROOT", true);
        addDevice(u"ROOT\\DISPLAY\\0001", u"Display", u"ROOT", false);
        addDevice(u"USB\\VID_18D1&PID_2D01\\1", u"USB", u"USB", true);
        addDevice(u"USB\\VID_18D1&PID_2D01\\2", u"USB", u"USB", false);
        addDevice(u"PCI\\VEN_8086\\3", u"Display", u"PCI", true);
    }

    static void addDevice(const char16_t* id, const char16_t* deviceClass,
                          const char16_t* enumerator, bool present)
    {
        sim::Device device;
        device.instanceId = id;
        device.deviceClass = deviceClass;
        device.enumerator = enumerator;
        device.present = present;
        sim::addDevice(device);
    }
};

TEST_F(DeviceInfoSets, ClassDevicesAreTheTreesOfTheClassEnumeratorAndPresenceAsked)
{
    const struct
    {
        const char* name;
        const GUID* classGuid;
        const char16_t* enumerator;
        DWORD flags;
        std::vector<std::u16string> ids;
    } cases[] = {
        {"present displays", &kDisplay, nullptr, DIGCF_PRESENT,
         {u"ROOT\\DISPLAY\\0000", u"PCI\\VEN_8086\\3"}},
        {"every display", &kDisplay, nullptr, 0,
         {u"ROOT\\DISPLAY\\0000", u"ROOT\\DISPLAY\\0001", u"PCI\\VEN_8086\\3"}},
        {"root displays, the enumerator in any case", &kDisplay, u"root", DIGCF_PRESENT,
         {u"ROOT\\DISPLAY\\0000"}},
        {"every class of one enumerator", nullptr, u"USB", DIGCF_PRESENT | DIGCF_ALLCLASSES,
         {u"USB\\VID_18D1&PID_2D01\\1"}},
        {"every class, the class given ignored", &kUsb, nullptr,
         DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE,
         {u"ROOT\\DISPLAY\\0000", u"USB\\VID_18D1&PID_2D01\\1", u"PCI\\VEN_8086\\3"}},
        {"a class with no devices", &kUnknown, nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenSet set(SetupDiGetClassDevsW(c.classGuid, c.enumerator, nullptr, c.flags));
        EXPECT_EQ(set.ids(), c.ids);
    }
    EXPECT_EQ(SetupDiGetClassDevsW(&kDisplay, nullptr, nullptr, DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(sim::openDeviceInfoSets(), 0u);
}

TEST_F(DeviceInfoSets, AnElementCarriesItsClassAndNode)
{
    const OpenSet set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES));
    SP_DEVINFO_DATA data = deviceData();
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set.handle, 2, &data));
    EXPECT_EQ(data.ClassGuid, kUsb);
    DEVINST node = 0;
    std::u16string id = u"USB\\VID_18D1&PID_2D01\\1";
    ASSERT_EQ(CM_Locate_DevNodeW(&node, id.data(), 0), CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(data.DevInst, node);

    char16_t shortBuffer[4];
    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set.handle, &data, shortBuffer, 4, &required));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, id.size() + 1);

    SP_DEVINFO_DATA wrongSize = data;
    wrongSize.cbSize = 8;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set.handle, 0, &wrongSize));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    SP_DEVINFO_DATA stranger = deviceData();
    stranger.DevInst = 999;
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set.handle, &stranger, shortBuffer, 4, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(DeviceInfoSets, TheMachineCountsOpenSetsAndAClosedOneIsInvalid)
{
    const HDEVINFO first = SetupDiCreateDeviceInfoList(&kDisplay, nullptr);
    const HDEVINFO second = SetupDiGetClassDevsW(&kDisplay, nullptr, nullptr, 0);
    EXPECT_EQ(sim::openDeviceInfoSets(), 2u);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(first));
    EXPECT_EQ(sim::openDeviceInfoSets(), 1u);
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SP_DEVINFO_DATA data = deviceData();
    EXPECT_FALSE(SetupDiEnumDeviceInfo(first, 0, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(second));
    EXPECT_EQ(sim::openDeviceInfoSets(), 0u);
}

TEST_F(DeviceInfoSets, ClassNamesComeFromTheirGuids)
{
    char16_t name[MAX_CLASS_NAME_LEN] = {};
    DWORD required = 0;
    ASSERT_TRUE(SetupDiClassNameFromGuidW(&kDisplay, name, MAX_CLASS_NAME_LEN, &required));
    EXPECT_EQ(std::u16string(name), u"Display");
    EXPECT_EQ(required, 8u);
    EXPECT_FALSE(SetupDiClassNameFromGuidW(&kDisplay, name, 7, &required));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(SetupDiClassNameFromGuidW(&kUnknown, name, MAX_CLASS_NAME_LEN, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CLASS));
}

// A created device is a phantom node until it is registered; a set destroyed before that
// takes it away again.
TEST_F(DeviceInfoSets, ACreatedDeviceIsRegisteredOrGoesWithItsSet)
{
    std::u16string registered;
    {
        const OpenSet set(SetupDiCreateDeviceInfoList(&kDisplay, nullptr));
        SP_DEVINFO_DATA device = deviceData();
        ASSERT_TRUE(SetupDiCreateDeviceInfoW(set.handle, u"Display", &kDisplay, u"A screen",
                                             nullptr, DICD_GENERATE_ID, &device));
        registered = set.idOf(device);
        // 0000 and 0001 are taken.
        EXPECT_EQ(registered, u"ROOT\\DISPLAY\\0002");
        EXPECT_EQ(device.ClassGuid, kDisplay);
        ASSERT_TRUE(deviceOf(registered));
        EXPECT_FALSE(deviceOf(registered)->present);
        EXPECT_EQ(deviceOf(registered)->description, u"A screen");
        EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.handle, &device));
        EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.handle, &device));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVINST_ALREADY_EXISTS));

        SP_DEVINFO_DATA dropped = deviceData();
        ASSERT_TRUE(SetupDiCreateDeviceInfoW(set.handle, u"ROOT\\DISPLAY\\0100", &kDisplay,
                                             nullptr, nullptr, 0, &dropped));
        EXPECT_TRUE(deviceOf(u"ROOT\\DISPLAY\\0100"));
        EXPECT_FALSE(SetupDiCreateDeviceInfoW(set.handle, u"root\\display\\0100", &kDisplay,
                                              nullptr, nullptr, 0, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVINST_ALREADY_EXISTS));
        EXPECT_FALSE(SetupDiCreateDeviceInfoW(set.handle, u"USB", &kUsb, nullptr, nullptr,
                                              DICD_GENERATE_ID, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_MISMATCH));
        EXPECT_FALSE(SetupDiCreateDeviceInfoW(set.handle, u"Thing", &kUnknown, nullptr,
                                              nullptr, DICD_GENERATE_ID, nullptr));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CLASS));
    }
    ASSERT_TRUE(deviceOf(registered));
    EXPECT_TRUE(deviceOf(registered)->present);
    EXPECT_EQ(deviceOf(registered)->deviceClass, u"Display");
    EXPECT_EQ(deviceOf(registered)->enumerator, u"ROOT");
    EXPECT_FALSE(deviceOf(u"ROOT\\DISPLAY\\0100"));
}

TEST_F(DeviceInfoSets, PropertiesKeepWhatWasWrittenAndAnswerTheSizeTheyNeed)
{
    sim::Device usb = *deviceOf(u"USB\\VID_18D1&PID_2D01\\1");
    usb.hardwareIds = {u"USB\\VID_18D1&PID_2D01&REV_0100", u"USB\\VID_18D1&PID_2D01"};
    usb.compatibleIds = {u"USB\\Class_ff"};
    usb.service = u"WinUSB";
    usb.description = u"Accessory";
    sim::addDevice(usb);

    const OpenSet set(SetupDiGetClassDevsW(&kUsb, u"USB", nullptr, DIGCF_PRESENT));
    SP_DEVINFO_DATA device = deviceData();
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set.handle, 0, &device));
    const auto read = [&](DWORD property, DWORD expectedType) {
        BYTE buffer[256];
        DWORD type = 0;
        DWORD size = 0;
        EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyW(set.handle, &device, property, &type,
                                                      buffer, sizeof(buffer), &size))
            << property;
        EXPECT_EQ(type, expectedType);
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), size / 2);
    };
    const std::u16string hardwareIds =
        u"USB\\VID_18D1&PID_2D01&REV_0100\0USB\\VID_18D1&PID_2D01\0\0"s;
    EXPECT_EQ(read(SPDRP_HARDWAREID, REG_MULTI_SZ), hardwareIds);
    EXPECT_EQ(read(SPDRP_COMPATIBLEIDS, REG_MULTI_SZ), u"USB\\Class_ff\0\0"s);
    EXPECT_EQ(read(SPDRP_SERVICE, REG_SZ), u"WinUSB\0"s);
    EXPECT_EQ(read(SPDRP_DEVICEDESC, REG_SZ), u"Accessory\0"s);
    EXPECT_EQ(read(SPDRP_CLASS, REG_SZ), u"USB\0"s);

    DWORD required = 0;
    BYTE small[8];
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set.handle, &device, SPDRP_SERVICE, nullptr,
                                                   small, sizeof(small), &required));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 14u);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set.handle, &device, SPDRP_HARDWAREID,
                                                   nullptr, nullptr, 0, &required));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, hardwareIds.size() * 2);

    // Written bytes stay as they are, even without terminators; the tree's ids are read from
    // them as far as they go.
    const std::u16string unterminated = u"First\0Second"s;
    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(
        set.handle, &device, SPDRP_HARDWAREID,
        reinterpret_cast<const BYTE*>(unterminated.data()), DWORD(unterminated.size() * 2)));
    EXPECT_EQ(read(SPDRP_HARDWAREID, REG_MULTI_SZ), unterminated);
    EXPECT_EQ(deviceOf(u"USB\\VID_18D1&PID_2D01\\1")->hardwareIds,
              (std::vector<std::u16string>{u"First", u"Second"}));

    ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyW(set.handle, &device, SPDRP_DEVICEDESC,
                                                  nullptr, 0));
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set.handle, &device, SPDRP_DEVICEDESC,
                                                   nullptr, small, sizeof(small), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set.handle, &device, SPDRP_HARDWAREID,
                                                   small, 3));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(set.handle, &device, SPDRP_SERVICE, small,
                                                   2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_REG_PROPERTY));
}

TEST_F(DeviceInfoSets, TheClassInstallerRestartsWithItsParametersAndRemoves)
{
    sim::addDeviceInterface({kInterfaceClass, u"\\\\?\\display#0", u"ROOT\\DISPLAY\\0000"});
    const OpenSet set(SetupDiGetClassDevsW(&kDisplay, nullptr, nullptr, DIGCF_PRESENT));
    SP_DEVINFO_DATA device = deviceData();
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set.handle, u"root\\display\\0000", nullptr, 0, &device));
    EXPECT_EQ(set.ids().size(), 2u); // found in the set, not added again

    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set.handle, &device));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_CLASSINSTALL_PARAMS));
    SP_PROPCHANGE_PARAMS params = {};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_PROPCHANGE;
    params.Scope = DICS_FLAG_CONFIGSPECIFIC;
    EXPECT_FALSE(SetupDiSetClassInstallParamsW(set.handle, &device, &params.ClassInstallHeader,
                                               sizeof(params) - 4));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    ASSERT_TRUE(SetupDiSetClassInstallParamsW(set.handle, &device, &params.ClassInstallHeader,
                                              sizeof(params)));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set.handle, &device));
    EXPECT_EQ(deviceOf(u"ROOT\\DISPLAY\\0000")->restarts, 1u);

    // A phantom opens, but does not restart.
    SP_DEVINFO_DATA phantom = deviceData();
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set.handle, u"ROOT\\DISPLAY\\0001", nullptr, 0, &phantom));
    ASSERT_TRUE(SetupDiSetClassInstallParamsW(set.handle, &phantom, &params.ClassInstallHeader,
                                              sizeof(params)));
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set.handle, &phantom));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));

    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set.handle, &device));
    EXPECT_FALSE(deviceOf(u"ROOT\\DISPLAY\\0000"));
    EXPECT_EQ(set.ids(), (std::vector<std::u16string>{u"PCI\\VEN_8086\\3",
                                                      u"ROOT\\DISPLAY\\0001"}));
    ULONG size = 0;
    GUID interfaceClass = kInterfaceClass;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&size, &interfaceClass, nullptr,
                                                 CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES),
              CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(size, 1u);

    EXPECT_FALSE(SetupDiOpenDeviceInfoW(set.handle, u"ROOT\\DISPLAY\\0000", nullptr, 0, &device));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_DEVINST));
    EXPECT_FALSE(SetupDiOpenDeviceInfoW(set.handle, u"USB\\VID_18D1&PID_2D01\\1", nullptr, 0,
                                        &device));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_MISMATCH));
}

} // namespace
} // namespace Vonari
