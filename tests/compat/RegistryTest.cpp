#include <windows.h>
#include <winerror.h>
#include <winreg.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sim/Registry.h>

#include <string>

namespace Vonari {
namespace {

constexpr char16_t kFirmwareKey[] = u"HARDWARE\\DESCRIPTION\\System\\BIOS";

struct Read
{
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = 0;
    DWORD bytes = 0;
    std::u16string text;
};

// One string read into a buffer of the given size in bytes.
Read readString(const char16_t* key, const char16_t* name, DWORD bufferBytes = 512)
{
    Read read;
    std::u16string buffer(bufferBytes / sizeof(WCHAR), u'\xfffe');
    read.bytes = bufferBytes;
    read.status = RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, &read.type,
                               buffer.data(), &read.bytes);
    if (read.status == ERROR_SUCCESS)
        read.text = std::u16string(buffer.c_str());
    return read;
}

// The firmware's files in a folder of the test's own.
class Registry : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::resetRegistry();
        sim::setFirmwareFolder(firmware.path().toStdString());
    }

    void TearDown() override { sim::resetRegistry(); }

    void writeFirmwareFile(const char* name, const QByteArray& contents)
    {
        QFile file(QDir(firmware.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir firmware;
};

TEST_F(Registry, TheFirmwareDescriptionComesFromTheFirmwareFiles)
{
    writeFirmwareFile("sys_vendor", "Nimbus Systems\n");
    writeFirmwareFile("board_vendor", "Nimbus\n");
    writeFirmwareFile("product_name", "Orion X1\n");
    writeFirmwareFile("product_version", "1.0 \n");
    writeFirmwareFile("product_family", "Orion\n");
    writeFirmwareFile("bios_vendor", "Acme BIOS\n");

    const std::pair<const char16_t*, const char16_t*> values[] = {
        {u"SystemManufacturer", u"Nimbus Systems"}, {u"BaseBoardManufacturer", u"Nimbus"},
        {u"SystemProductName", u"Orion X1"},        {u"SystemVersion", u"1.0 "},
        {u"SystemFamily", u"Orion"},
    };
    for (const auto& [name, text] : values) {
        const Read read = readString(kFirmwareKey, name);
        ASSERT_EQ(read.status, ERROR_SUCCESS);
        EXPECT_EQ(read.type, DWORD(REG_SZ));
        EXPECT_EQ(read.text, text);
        EXPECT_EQ(read.bytes, (std::u16string_view(text).size() + 1) * sizeof(WCHAR));
    }
    // Names and paths match without regard to case.
    EXPECT_EQ(readString(u"hardware\\description\\SYSTEM\\bios", u"systemproductname").text,
              u"Orion X1");
    // Only the firmware description comes from the files.
    EXPECT_EQ(readString(kFirmwareKey, u"BIOSVendor").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readString(u"HARDWARE\\DESCRIPTION\\System", u"SystemProductName").status,
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AMissingFirmwareFileIsAMissingValue)
{
    writeFirmwareFile("product_name", "Orion X1\n");
    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").status, ERROR_SUCCESS);
    EXPECT_EQ(readString(kFirmwareKey, u"SystemFamily").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, ValuesATestSetsLieOverTheFirmwareUntilTheReset)
{
    writeFirmwareFile("product_name", "Orion X1\n");
    writeFirmwareFile("product_family", "Orion\n");
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"systemproductname", u"Nimbus Book");
    sim::removeRegistryValue(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily");
    sim::setRegistryString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brevane", u"Mode", u"on");

    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Nimbus Book");
    EXPECT_EQ(readString(kFirmwareKey, u"SystemFamily").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readString(u"software\\brevane", u"MODE").text, u"on");

    sim::resetRegistry();
    sim::setFirmwareFolder(firmware.path().toStdString());
    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Orion X1");
    EXPECT_EQ(readString(kFirmwareKey, u"SystemFamily").text, u"Orion");
    EXPECT_EQ(readString(u"SOFTWARE\\Brevane", u"Mode").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AStringNeedsRoomForItsTerminatingNull)
{
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", u"Orion");
    constexpr DWORD kNeeded = 6 * sizeof(WCHAR);

    DWORD bytes = 0;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", RRF_RT_REG_SZ,
                           nullptr, nullptr, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, kNeeded);

    const Read tooSmall = readString(kFirmwareKey, u"SystemFamily", kNeeded - sizeof(WCHAR));
    EXPECT_EQ(tooSmall.status, ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall.bytes, kNeeded);

    const Read exact = readString(kFirmwareKey, u"SystemFamily", kNeeded);
    EXPECT_EQ(exact.status, ERROR_SUCCESS);
    EXPECT_EQ(exact.text, u"Orion");
    EXPECT_EQ(exact.bytes, kNeeded);
}

TEST_F(Registry, ATypeTheFlagsExcludeIsRefused)
{
    sim::setRegistryDword(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemVersion", 7);
    const Read read = readString(kFirmwareKey, u"SystemVersion");
    EXPECT_EQ(read.status, ERROR_UNSUPPORTED_TYPE);
}

TEST_F(Registry, ACallWithoutTypeRestrictionOrSizeIsRefused)
{
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", u"Orion");
    WCHAR buffer[16];
    DWORD bytes = sizeof(buffer);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", 0, nullptr, buffer,
                           &bytes),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", RRF_RT_REG_SZ,
                           nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
}

} // namespace
} // namespace Vonari
