/*
 * Runs the Win32 registry calls against the simulated machine's registry and checks statuses,
 * types, sizes and bytes. Values come from three places: files in a temporary firmware folder, the
 * sim setters, and the registry calls themselves. The fixture resets the registry before and after
 * each test, and a test that resets it midway has to name the firmware folder again. The early
 * tests read by path through readString; the later ones hold key handles and go through createKey,
 * setBytes, setText and queried. The final pair shares one registry between two processes, which
 * take turns by means of two named events.
 */
#include "PeerProcess.h"

#include <windows.h>
#include <winerror.h>
#include <winreg.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sim/Machine.h>
#include <sim/Registry.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr char16_t kFirmwareKey[] = u"HARDWARE\\DESCRIPTION\\System\\BIOS";

// What one read answered. A refused read still fills status and bytes, because the size answered
// with ERROR_MORE_DATA is itself under test; text stays empty unless the read succeeded.
struct Read
{
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = 0;
    // Goes in as the buffer's size and comes out as the size the call answers, terminating null
    // included.
    DWORD bytes = 0;
    std::u16string text;
};

// One string read into a buffer of the given size in bytes.
Read readString(const char16_t* key, const char16_t* name, DWORD bufferBytes = 512)
{
    Read read;
    // Filled with a character that is not null, so the text ends only where the call itself wrote
    // a terminating null. If the null were left out, the fill would show up in the compared text.
    std::u16string buffer(bufferBytes / sizeof(WCHAR), u'\xfffe');
    read.bytes = bufferBytes;
    read.status = RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, &read.type,
                               buffer.data(), &read.bytes);
    // Going through c_str() cuts the text at the first null; copying the whole buffer would bring
    // the fill along.
    if (read.status == ERROR_SUCCESS)
        read.text = std::u16string(buffer.c_str());
    return read;
}

// The firmware's files in a folder of the test's own.
class Registry : public testing::Test
{
protected:
    // The folder is named after the reset, the same order the tests use when they reset the
    // registry themselves.
    void SetUp() override
    {
        sim::resetRegistry();
        sim::setFirmwareFolder(firmware.path().toStdString());
    }

    // Runs before the fixture's members are destroyed, so the firmware folder still exists during
    // this reset.
    void TearDown() override { sim::resetRegistry(); }

    // The file is closed, and so fully written, when the local QFile goes out of scope, which lets
    // a test read the value right after the call. If the file can't be opened, the ASSERT leaves
    // only this helper: the failure is recorded and the test carries on.
    void writeFirmwareFile(const char* name, const QByteArray& contents)
    {
        QFile file(QDir(firmware.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // New for each test, since gtest builds a fixture object per test, and deleted with its files
    // when that object goes. A file one test wrote is therefore never seen by the next.
    QTemporaryDir firmware;
};

TEST_F(Registry, TheFirmwareDescriptionComesFromTheFirmwareFiles)
{
    writeFirmwareFile("sys_vendor", "Nimbus Systems\n");
    writeFirmwareFile("board_vendor", "Nimbus\n");
    writeFirmwareFile("product_name", "Orion X1\n");
    // Only the newline is dropped on reading. The space before it belongs to the value, so
    // SystemVersion is expected as "1.0 " with the space.
    writeFirmwareFile("product_version", "1.0 \n");
    writeFirmwareFile("product_family", "Orion\n");
    // Has no value in the table below: although the file exists, reading BIOSVendor must still
    // answer ERROR_FILE_NOT_FOUND.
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
        // The size counts the terminating null: "Orion" answers (5 + 1) * 2 = 12 bytes.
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

// Each value depends on its own file alone. With product_name present and product_family absent,
// the first value reads normally and the second is not found, rather than being an empty string.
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
    // Spelled in lower case, so it has to cover the firmware's SystemProductName by a match
    // without regard to case, not sit beside it as a second value.
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"systemproductname", u"Nimbus Book");
    // The file product_family stays in the folder; the removal has to hide the value it would
    // otherwise supply.
    sim::removeRegistryValue(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily");
    sim::setRegistryString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brevane", u"Mode", u"on");

    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Nimbus Book");
    EXPECT_EQ(readString(kFirmwareKey, u"SystemFamily").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readString(u"software\\brevane", u"MODE").text, u"on");

    // The reset drops the set values and the removal alike, so both firmware values show through
    // again while the SOFTWARE value, which no file backs, is gone.
    sim::resetRegistry();
    sim::setFirmwareFolder(firmware.path().toStdString());
    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Orion X1");
    EXPECT_EQ(readString(kFirmwareKey, u"SystemFamily").text, u"Orion");
    EXPECT_EQ(readString(u"SOFTWARE\\Brevane", u"Mode").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AStringNeedsRoomForItsTerminatingNull)
{
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", u"Orion");
    // Five characters of "Orion" and the null, 12 bytes in all.
    constexpr DWORD kNeeded = 6 * sizeof(WCHAR);

    DWORD bytes = 0;
    // With no buffer the call only asks for the size, so it succeeds even though bytes goes in as
    // 0.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", RRF_RT_REG_SZ,
                           nullptr, nullptr, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, kNeeded);

    // Ten bytes would hold the five letters but not the null. The read is refused, and the size
    // answered is the full 12 bytes, so a caller can retry with that.
    const Read tooSmall = readString(kFirmwareKey, u"SystemFamily", kNeeded - sizeof(WCHAR));
    EXPECT_EQ(tooSmall.status, ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall.bytes, kNeeded);

    // The boundary itself: a buffer of just the needed size is enough.
    const Read exact = readString(kFirmwareKey, u"SystemFamily", kNeeded);
    EXPECT_EQ(exact.status, ERROR_SUCCESS);
    EXPECT_EQ(exact.text, u"Orion");
    EXPECT_EQ(exact.bytes, kNeeded);
}

TEST_F(Registry, ATypeTheFlagsExcludeIsRefused)
{
    // A number where readString allows only REG_SZ. The value exists, so the answer is a type
    // error and not ERROR_FILE_NOT_FOUND.
    sim::setRegistryDword(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemVersion", 7);
    const Read read = readString(kFirmwareKey, u"SystemVersion");
    EXPECT_EQ(read.status, ERROR_UNSUPPORTED_TYPE);
}

TEST_F(Registry, ACallWithoutTypeRestrictionOrSizeIsRefused)
{
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", u"Orion");
    WCHAR buffer[16];
    DWORD bytes = sizeof(buffer);
    // Flags of 0 allow no type at all, which is a bad call rather than a request for whatever is
    // there.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", 0, nullptr, buffer,
                           &bytes),
              ERROR_INVALID_PARAMETER);
    // A buffer without a size pointer gives the call no way to know how much it may write.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemFamily", RRF_RT_REG_SZ,
                           nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
}


// The registry as programs change it: keys, typed values and the handles that reach them.
constexpr char16_t kAppKey[] = u"Software\\Brevane\\Brevane Link";

// Creates or opens a key and hands the caller a handle to close with RegCloseKey. The check is an
// EXPECT because gtest's ASSERT can't be used in a function that returns a value; after a failure
// the test goes on with whatever handle came back.
HKEY createKey(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS,
               DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                              &key, disposition),
              ERROR_SUCCESS);
    return key;
}

// Passes data and size through untouched and returns the status, so that tests can also try
// combinations that must be refused, such as a null buffer with a size.
LSTATUS setBytes(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD bytes)
{
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
}

// The size covers one character past the view, so the text must be followed by a null in memory,
// as a string literal is. "on" is stored as 6 bytes.
LSTATUS setText(HKEY key, const char16_t* name, std::u16string_view text)
{
    return setBytes(key, name, REG_SZ, text.data(), DWORD((text.size() + 1) * sizeof(WCHAR)));
}

// Asks for the size first, then reads into a buffer of that size. An empty result means either
// that the first call failed or that the value holds no bytes; a test that has to tell them apart
// checks the type as well.
std::vector<BYTE> queried(HKEY key, const char16_t* name, DWORD* type = nullptr)
{
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    std::vector<BYTE> data(bytes);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &bytes), ERROR_SUCCESS);
    return data;
}

TEST_F(Registry, KeysAreCreatedWithTheKeysAboveThemAndOpenedAgain)
{
    // Starts as something other than null, so the check below proves that a failed open writes
    // null to the handle.
    HKEY missing = HKEY(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    DWORD disposition = 0;
    // Software\Brevane has not been created before this call, yet it can be opened further down:
    // creating a key also creates the missing keys above it.
    const HKEY created = createKey(HKEY_CURRENT_USER, kAppKey, KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    // The same path in other capitals must reach the existing key, which the disposition reports.
    const HKEY again = createKey(HKEY_CURRENT_USER, u"SOFTWARE\\brevane\\BREVANE LINK",
                                 KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

    HKEY above = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Brevane", 0, KEY_READ, &above),
              ERROR_SUCCESS);
    // A key below an open key, and the open key itself through an empty path.
    HKEY below = nullptr;
    ASSERT_EQ(RegOpenKeyExW(above, u"Brevane Link", 0, KEY_READ, &below), ERROR_SUCCESS);
    HKEY same = nullptr;
    ASSERT_EQ(RegOpenKeyExW(created, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
    ASSERT_EQ(setText(created, u"Mode", u"extend"), ERROR_SUCCESS);
    // One write through created has to be visible through four handles to the same key. The size
    // is 7 because "extend" has six characters and a null. The handle above is left out, since the
    // value belongs to the key below it.
    for (const HKEY key : {created, again, below, same})
        EXPECT_EQ(queried(key, u"mode").size(), 7 * sizeof(WCHAR));

    // The two roots are apart.
    HKEY machine = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &machine), ERROR_FILE_NOT_FOUND);
    for (const HKEY key : {created, again, above, below, same})
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, ValuesKeepTheirTypeAndBytes)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    // Four different bytes, so that their order shows: stored low byte first, they come back as 4,
    // 3, 2, 1.
    const DWORD number = 0x01020304;
    // Zeros inside and at the end would be lost if binary data were treated as text.
    const BYTE blob[] = {0, 1, 2, 0xff, 0};
    ASSERT_EQ(setText(key, u"Text", u"on"), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"Number", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    // No data is accepted when the size is 0. The same null pointer with a size of 4 is refused at
    // the end of this test.
    ASSERT_EQ(setBytes(key, u"Empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    const struct
    {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } values[] = {
        {u"Text", REG_SZ, {'o', 0, 'n', 0, 0, 0}},
        {u"Number", REG_DWORD, {4, 3, 2, 1}},
        {u"Blob", REG_BINARY, {0, 1, 2, 0xff, 0}},
        {u"Empty", REG_BINARY, {}},
    };
    for (const auto& v : values) {
        DWORD type = 0;
        EXPECT_EQ(queried(key, v.name, &type), v.bytes);
        // For the empty value this check carries the weight, because queried also gives an empty
        // vector when the value is missing.
        EXPECT_EQ(type, v.type);
    }
    // Writing again replaces the value, type and all.
    ASSERT_EQ(setText(key, u"Number", u"seven"), ERROR_SUCCESS);
    DWORD type = 0;
    // "seven" with its null is 6 characters; the 4 bytes of the old number must not linger.
    EXPECT_EQ(queried(key, u"Number", &type).size(), 6 * sizeof(WCHAR));
    EXPECT_EQ(type, DWORD(REG_SZ));
    // Other types and a missing buffer are refused.
    EXPECT_EQ(setBytes(key, u"List", REG_MULTI_SZ, blob, sizeof blob), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(setBytes(key, u"Blob", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, ValuesAreListedWithTheirNamesTypesAndBytes)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    const BYTE blob[] = {3, 0, 1};
    ASSERT_EQ(setText(key, u"Mode", u"on"), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"Approval", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, u"Gone", u"x"), ERROR_SUCCESS);
    // A deleted value must leave no gap in the numbering: the loop below finds the two others at 0
    // and 1.
    ASSERT_EQ(RegDeleteValueW(key, u"Gone"), ERROR_SUCCESS);

    const struct
    {
        const char16_t* name;
        DWORD type;
        // not used
        std::vector<BYTE> bytes;
    } listed[] = {
        {u"Approval", REG_BINARY, {3, 0, 1}},
        {u"Mode", REG_SZ, {'o', 0, 'n', 0, 0, 0}},
    };
    // The expected order is Approval, then Mode, although Mode was written first.
    DWORD index = 0;
    for (const auto& v : listed) {
        SCOPED_TRACE(index);
        WCHAR name[16] = {};
        // Goes in as the room in name, null included, and comes out as the name's length without
        // the null.
        DWORD chars = 16;
        DWORD type = 0;
        DWORD bytes = 0;
        ASSERT_EQ(RegEnumValueW(key, index, name, &chars, nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name), v.name);
        EXPECT_EQ(chars, std::u16string_view(v.name).size());
        EXPECT_EQ(type, v.type);
        std::vector<BYTE> data(bytes);
        // The first call replaced the room with the name's length, 4 for Mode, which would be too
        // small for the second call.
        chars = 16;
        ASSERT_EQ(RegEnumValueW(key, index, name, &chars, nullptr, nullptr, data.data(), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(data, v.bytes);
        ++index;
    }
    WCHAR name[16] = {};
    DWORD chars = 16;
    // After the loop index is 2, one past the last value, which is how a caller learns that the
    // list has ended.
    EXPECT_EQ(RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    // A name needs room for its terminating null.
    chars = 4;
    // Index 1 is Mode: four characters plus the null need room for 5, one more than given.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, ReadsAreRestrictedToTheTypesTheFlagsName)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    const DWORD number = 7;
    const BYTE blob[] = {1, 2, 3};
    ASSERT_EQ(setText(key, u"Text", u"on"), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"Number", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    ASSERT_EQ(setBytes(key, u"Blob", REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

    const struct
    {
        const char16_t* name;
        DWORD allowing; // the one restriction that reads it
    } values[] = {{u"Text", RRF_RT_REG_SZ}, {u"Number", RRF_RT_REG_DWORD}, {u"Blob", RRF_RT_REG_BINARY}};
    for (const auto& v : values) {
        for (const DWORD flags : {DWORD(RRF_RT_REG_SZ), DWORD(RRF_RT_REG_DWORD), DWORD(RRF_RT_REG_BINARY),
                                  DWORD(RRF_RT_ANY), DWORD(RRF_RT_REG_SZ | RRF_RT_REG_DWORD)}) {
            // Larger than any of the three values, so only the type can decide the outcome.
            BYTE buffer[64];
            DWORD bytes = sizeof buffer;
            // A read is allowed when the flags include the value's own type. RRF_RT_REG_SZ |
            // RRF_RT_REG_DWORD reads Text and Number but refuses Blob, while RRF_RT_ANY reads all
            // three.
            const bool allowed = (flags & v.allowing) != 0;
            EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kAppKey, v.name, flags, nullptr, buffer, &bytes),
                      allowed ? ERROR_SUCCESS : ERROR_UNSUPPORTED_TYPE)
                << "flags " << flags;
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, SizesAreAnsweredAndShortBuffersRefused)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    // Stored without its terminating null: RegQueryValueExW answers the bytes as stored,
    // RegGetValueW adds the null.
    const std::u16string_view text = u"Orion";
    // Calls setBytes because setText would count the null; here exactly 5 characters, 10 bytes,
    // are stored.
    ASSERT_EQ(setBytes(key, u"Bare", REG_SZ, text.data(), DWORD(text.size() * sizeof(WCHAR))),
              ERROR_SUCCESS);
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 5 * sizeof(WCHAR));
    EXPECT_EQ(RegGetValueW(key, nullptr, u"Bare", RRF_RT_REG_SZ, nullptr, nullptr, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, 6 * sizeof(WCHAR));

    WCHAR buffer[8];
    // No zero is left in the buffer, so the null that ends the text below must have been written
    // by RegGetValueW.
    std::memset(buffer, 0xff, sizeof buffer);
    bytes = 6 * sizeof(WCHAR);
    EXPECT_EQ(RegGetValueW(key, nullptr, u"Bare", RRF_RT_REG_SZ, nullptr, buffer, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"Orion");

    // 8 bytes are too few for the 10 stored, and the answer names the stored size without a null.
    bytes = 4 * sizeof(WCHAR);
    EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 5 * sizeof(WCHAR));
    // 10 bytes would hold everything stored, but RegGetValueW also needs room for the null it
    // adds, so it refuses and answers 12.
    bytes = 5 * sizeof(WCHAR);
    EXPECT_EQ(RegGetValueW(key, nullptr, u"Bare", RRF_RT_REG_SZ, nullptr, buffer, &bytes),
              ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 6 * sizeof(WCHAR));
    EXPECT_EQ(RegQueryValueExW(key, u"Bare", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, MissingValuesHandlesAndRightsAreRefused)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(setText(key, u"Mode", u"on"), ERROR_SUCCESS);
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Other", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kAppKey, u"Other", RRF_RT_ANY, nullptr, nullptr, &bytes),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Other", u"Mode", RRF_RT_ANY, nullptr,
                           nullptr, &bytes),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"Other"), ERROR_FILE_NOT_FOUND);
    // Deleting matches names without regard to case too, and the same delete repeated finds
    // nothing.
    EXPECT_EQ(RegDeleteValueW(key, u"MODE"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Mode", nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"Mode"), ERROR_FILE_NOT_FOUND);
    // Written again so that the refused write and delete below have a value they could have
    // harmed.
    ASSERT_EQ(setText(key, u"Mode", u"on"), ERROR_SUCCESS);

    // A handle opened for reading cannot write.
    HKEY reading = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &reading), ERROR_SUCCESS);
    EXPECT_EQ(setText(reading, u"Mode", u"off"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reading, u"Mode"), ERROR_ACCESS_DENIED);
    // Still "on" with its null, 3 characters. Had "off" been written there would be 4, and after a
    // delete none.
    EXPECT_EQ(queried(reading, u"Mode").size(), 3 * sizeof(WCHAR));

    // A closed handle, or one that is no key, reaches nothing.
    EXPECT_EQ(RegCloseKey(reading), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reading), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(reading, u"Mode", nullptr, nullptr, nullptr, &bytes), ERROR_INVALID_HANDLE);
    // A valid handle of another kind: the registry calls must look at what a handle refers to, not
    // just whether it is open. RegCloseKey refuses it, so CloseHandle still has to close it.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(setText(HKEY(event), u"Mode", u"off"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY(event)), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(Registry, AnOpenKeyIsAnOpenHandleUntilClosed)
{
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    const std::vector<sim::OpenHandle> open = sim::openHandles();
    // An ASSERT, because the lines below read the first element. The list must hold this key and
    // no other handle.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].handle, HANDLE(key));
    EXPECT_EQ(open[0].kind, "key");
    // The name is the path in lower case, without its root.
    EXPECT_EQ(open[0].name, u"software\\brevane\\brevane link");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(sim::openHandles().empty());
    // The roots are no handles and closing them does nothing.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, TheFirmwareDescriptionStaysBesideWhatProgramsWrite)
{
    writeFirmwareFile("product_name", "Orion X1\n");
    const HKEY system = createKey(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System");
    // The same value name one key higher. It must neither replace nor disturb the firmware's value
    // in the BIOS key.
    ASSERT_EQ(setText(system, u"SystemProductName", u"elsewhere"), ERROR_SUCCESS);
    const HKEY bios = createKey(HKEY_LOCAL_MACHINE, kFirmwareKey);
    ASSERT_EQ(setText(bios, u"BIOSVendor", u"Acme"), ERROR_SUCCESS);

    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Orion X1");
    EXPECT_EQ(readString(kFirmwareKey, u"BIOSVendor").text, u"Acme");
    DWORD type = 0;
    // The firmware's value is also reachable through a handle: "Orion X1" is 8 characters and the
    // null.
    EXPECT_EQ(queried(bios, u"SystemProductName", &type).size(), 9 * sizeof(WCHAR));
    EXPECT_EQ(type, DWORD(REG_SZ));

    // Deleted, the value is gone until the registry is reset.
    EXPECT_EQ(RegDeleteValueW(bios, u"SystemProductName"), ERROR_SUCCESS);
    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").status, ERROR_FILE_NOT_FOUND);
    for (const HKEY key : {system, bios})
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    sim::resetRegistry();
    sim::setFirmwareFolder(firmware.path().toStdString());
    EXPECT_EQ(readString(kFirmwareKey, u"SystemProductName").text, u"Orion X1");
    // The reset takes away what was written through the calls as well, not only the deletion.
    EXPECT_EQ(readString(kFirmwareKey, u"BIOSVendor").status, ERROR_FILE_NOT_FOUND);

    // The firmware's key and those above it are there on a machine that has nothing else.
    for (const char16_t* path : {u"HARDWARE", u"HARDWARE\\DESCRIPTION\\System", kFirmwareKey}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    HKEY key = nullptr;
    // "Sys" is merely the beginning of "System". A path has to match whole key names, not a
    // leading piece of the text.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\Sys", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// These variables carry the events' names to the peer, which looks them up with
// PeerProcess::given.
constexpr char kWrittenVariable[] = "VONARI_TEST_WRITTEN";
constexpr char kChangedVariable[] = "VONARI_TEST_CHANGED";
// An upper limit for a peer that hangs; the waits end as soon as the event is set.
constexpr DWORD kPeerWait = 60'000;

// The registry lives under the namespace root, which the processes a test starts share with it.
TEST_F(Registry, AnotherProcessReadsAndChangesTheSameRegistry)
{
    // Has to be in place before the peer starts, since reading it is the first thing the peer
    // does.
    sim::setRegistryString(HKEY_CURRENT_USER, kAppKey, u"FromTest", u"before");
    // Both events exist before the peer is started, because OpenEventW fails for a name nobody has
    // created. They start unset, so neither side can run ahead.
    const HANDLE written = CreateEventW(nullptr, FALSE, FALSE, u"RegistryWritten");
    const HANDLE changed = CreateEventW(nullptr, FALSE, FALSE, u"RegistryChanged");
    PeerProcess peer("RegistryPeer.DISABLED_PeerWritesAndReads",
                     {{kWrittenVariable, "RegistryWritten"}, {kChangedVariable, "RegistryChanged"}});
    ASSERT_TRUE(peer.started());
    // The text after << is evaluated only on failure: it kills the peer and waits for its end
    // before taking what it printed.
    ASSERT_EQ(WaitForSingleObject(written, kPeerWait), WAIT_OBJECT_0)
        << (peer.kill(), peer.finish(), peer.printed());

    DWORD number = 0;
    DWORD bytes = sizeof number;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kAppKey, u"FromPeer", RRF_RT_REG_DWORD, nullptr,
                           &number, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    EXPECT_EQ(setText(key, u"FromTest", u"after"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Set only after the new text is written, so the peer's second read can't come too early and
    // find "before".
    SetEvent(changed);
    EXPECT_TRUE(peer.finish()) << peer.printed();
    CloseHandle(written);
    CloseHandle(changed);
}

// Without the fixture, which would empty the registry the two share.
TEST(RegistryPeer, DISABLED_PeerWritesAndReads)
{
    // The DISABLED_ prefix keeps this out of an ordinary run, where no other process would have
    // prepared the value and the events. The test above starts it by name.
    WCHAR text[16] = {};
    DWORD bytes = sizeof text;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kAppKey, u"FromTest", RRF_RT_REG_SZ, nullptr, text, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"before");
    // Stays open across the other process's write, so the read at the end shows that a handle held
    // all along sees the change.
    const HKEY key = createKey(HKEY_CURRENT_USER, kAppKey);
    const DWORD number = 7;
    EXPECT_EQ(setBytes(key, u"FromPeer", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);

    // Each side asks only for the right it uses: EVENT_MODIFY_STATE to set the one event,
    // SYNCHRONIZE to wait for the other.
    const HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE, PeerProcess::given(kWrittenVariable).c_str());
    const HANDLE changed = OpenEventW(SYNCHRONIZE, FALSE, PeerProcess::given(kChangedVariable).c_str());
    ASSERT_NE(written, nullptr);
    ASSERT_NE(changed, nullptr);
    // Comes after FromPeer is written, because the waiting test reads that value as soon as it
    // wakes.
    SetEvent(written);
    EXPECT_EQ(WaitForSingleObject(changed, kPeerWait), WAIT_OBJECT_0);
    // The first read left the size of "before" here, 14 bytes; the full size of the buffer is put
    // back.
    bytes = sizeof text;
    EXPECT_EQ(RegQueryValueExW(key, u"FromTest", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"after");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    CloseHandle(written);
    CloseHandle(changed);
}

} // namespace
} // namespace Vonari
