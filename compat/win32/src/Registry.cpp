#include "Failures.h"
#include "Utf.h"

#include <sim/Registry.h>
#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <tuple>
#include <variant>

namespace {

constexpr char kDefaultFirmwareFolder[] = "/sys/class/dmi/id";
constexpr std::u16string_view kFirmwareKey = u"hardware\\description\\system\\bios";

struct FirmwareFile
{
    std::u16string_view value; // folded
    const char* file;
};

// Where Linux keeps each value of the firmware description.
constexpr FirmwareFile kFirmwareFiles[] = {
    {u"systemmanufacturer", "sys_vendor"},      {u"baseboardmanufacturer", "board_vendor"},
    {u"systemproductname", "product_name"},     {u"systemversion", "product_version"},
    {u"systemfamily", "product_family"},
};

struct TypeRestriction
{
    DWORD type;
    DWORD flag;
};

constexpr TypeRestriction kTypeRestrictions[] = {
    {REG_SZ, RRF_RT_REG_SZ},
};

// The low word of the flags holds the type restrictions.
constexpr DWORD kAnyTypeRestriction = 0x0000ffff;

using Data = std::variant<std::u16string, DWORD>;
using Slot = std::tuple<UINT_PTR, std::u16string, std::u16string>;

struct Registry
{
    std::mutex lock;
    std::string firmwareFolder = kDefaultFirmwareFolder;
    // What tests set; an empty entry is a value they removed.
    std::map<Slot, std::optional<Data>> overrides;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

Slot slotOf(HKEY root, std::u16string_view key, std::u16string_view name)
{
    return {reinterpret_cast<UINT_PTR>(root), compat::foldedCase(key), compat::foldedCase(name)};
}

// The kernel ends each file with a line feed that the value does not have. Firmware strings
// are single-byte text: each byte becomes one character.
std::optional<Data> firmwareValue(const std::string& folder, const std::u16string& name)
{
    const auto* file = std::ranges::find(kFirmwareFiles, name, &FirmwareFile::value);
    if (file == std::end(kFirmwareFiles))
        return std::nullopt;
    std::ifstream stream(folder + '/' + file->file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    std::string text = bytes.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::u16string value;
    for (const char byte : text)
        value.push_back(char16_t(static_cast<unsigned char>(byte)));
    return value;
}

std::optional<Data> lookUp(HKEY root, std::u16string_view key, std::u16string_view name)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const Slot slot = slotOf(root, key, name);
    if (const auto found = r.overrides.find(slot); found != r.overrides.end())
        return found->second;
    if (root == HKEY_LOCAL_MACHINE && std::get<1>(slot) == kFirmwareKey)
        return firmwareValue(r.firmwareFolder, std::get<2>(slot));
    return std::nullopt;
}

void store(HKEY root, std::u16string_view key, std::u16string_view name,
              std::optional<Data> data)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.overrides[slotOf(root, key, name)] = std::move(data);
}

DWORD typeOf(const Data& data)
{
    return std::holds_alternative<DWORD>(data) ? DWORD(REG_DWORD) : DWORD(REG_SZ);
}

bool allowed(DWORD flags, DWORD type)
{
    return std::ranges::any_of(kTypeRestrictions, [&](const TypeRestriction& r) {
        return r.type == type && (flags & r.flag) != 0;
    });
}

// A string's bytes with the terminating null that every read returns.
DWORD sizeOf(const Data& data)
{
    if (const auto* text = std::get_if<std::u16string>(&data))
        return DWORD((text->size() + 1) * sizeof(WCHAR));
    return sizeof(DWORD);
}

void copyOut(const Data& data, PVOID out)
{
    if (const auto* text = std::get_if<std::u16string>(&data)) {
        auto* units = static_cast<WCHAR*>(out);
        std::ranges::copy(*text, units);
        units[text->size()] = 0;
    } else {
        const DWORD number = std::get<DWORD>(data);
        std::memcpy(out, &number, sizeof(number));
    }
}

std::u16string_view viewOf(LPCWSTR text)
{
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

} // namespace

LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                            PVOID data, LPDWORD dataBytes)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegGetValueW"))
        return LSTATUS(*error);
    if ((flags & kAnyTypeRestriction) == 0 || (data != nullptr && dataBytes == nullptr))
        return ERROR_INVALID_PARAMETER;
    const std::optional<Data> found = lookUp(key, viewOf(subKey), viewOf(value));
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    if (!allowed(flags, typeOf(*found)))
        return ERROR_UNSUPPORTED_TYPE;
    if (type != nullptr)
        *type = typeOf(*found);
    const DWORD needed = sizeOf(*found);
    if (data == nullptr) {
        if (dataBytes != nullptr)
            *dataBytes = needed;
        return ERROR_SUCCESS;
    }
    if (*dataBytes < needed) {
        *dataBytes = needed;
        return ERROR_MORE_DATA;
    }
    copyOut(*found, data);
    *dataBytes = needed;
    return ERROR_SUCCESS;
}

namespace sim {

void setRegistryString(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::u16string_view text)
{
    store(root, key, name, Data(std::u16string(text)));
}

void setRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD number)
{
    store(root, key, name, Data(number));
}

void removeRegistryValue(HKEY root, std::u16string_view key, std::u16string_view name)
{
    store(root, key, name, std::nullopt);
}

void setFirmwareFolder(std::string folder)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.firmwareFolder = std::move(folder);
}

void resetRegistry()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.firmwareFolder = kDefaultFirmwareFolder;
    r.overrides.clear();
}

} // namespace sim
