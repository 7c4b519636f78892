// The machine's one registry. Its keys and values live in one file under the namespace root,
// so that every process of a run (a test and the programs it starts) reads what another wrote;
// each call reads and, for a change, rewrites the file under an exclusive lock on it. The
// firmware description comes from the firmware's files wherever no stored value lies over it,
// and the taskbar's theme from the host's notification area the same way.

#include "EventSignal.h"
#include "Failures.h"
#include "HandleTable.h"
#include "HostNotificationArea.h"
#include "NamedObjects.h"
#include "RegistryWatch.h"
#include "StateFile.h"
#include "StateReader.h"
#include "StateWriter.h"
#include "Utf.h"

#include <sim/Registry.h>
#include <winerror.h>
#include <winreg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>


namespace {

constexpr char kDefaultFirmwareFolder[] = "/sys/class/dmi/id";
constexpr char kRegistryFile[] = "registry";
// Written folded, since it is compared with paths that went through foldedCase.
constexpr std::u16string_view kFirmwareKey = u"hardware\\description\\system\\bios";
// Where the user's theme lives, and its value that says whether the taskbar is light.
constexpr std::u16string_view kThemeKey =
    u"software\\microsoft\\windows\\currentversion\\themes\\personalize";
constexpr std::u16string_view kTaskbarLightValue = u"systemuseslighttheme";

// A value a test or a program took away; it hides the firmware's value of that name.
constexpr DWORD kRemovedType = 0xffffffff;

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
    {REG_BINARY, RRF_RT_REG_BINARY},
    {REG_DWORD, RRF_RT_REG_DWORD},
};

// The types RegSetValueExW accepts. A type added here needs a line in kTypeRestrictions too, or
// RegGetValueW refuses to read it back.
constexpr DWORD kStoredTypes[] = {REG_SZ, REG_BINARY, REG_DWORD};

struct Value
{
    DWORD type;
    std::string bytes;
    // Empty in a value made without a name, such as a removal mark from RegDeleteValueW; encode
    // then writes the folded name instead.
    std::u16string name = std::u16string(); // as first written, which a listing answers
};

// A key's path below its root, folded; "" is the root itself.
using KeyName = std::pair<uint32_t, std::u16string>;
using Values = std::map<std::u16string, Value>; // by folded name
using Hive = std::map<KeyName, Values>;

// A path is folded before it is put here, because lookups compare it exactly with the keys of the
// hive.
struct Location
{
    HKEY root;
    std::u16string path; // folded
};

// Keeps the threads of this process apart and also guards the firmware folder. It is not
// recursive, so a function passed to withHive must not call withHive again, nor anything that
// does, such as storedValue or keyState.
std::mutex& processLock()
{
    static std::mutex lock;
    return lock;
}

// Windows before 8 refuses REG_NOTIFY_THREAD_AGNOSTIC.
std::atomic<bool> threadAgnosticRefused{false};

// Hands out a reference, so the caller must hold processLock. firmwareValue does, since lookUp
// runs inside withHive.
std::string& firmwareFolder()
{
    static std::string folder = kDefaultFirmwareFolder;
    return folder;
}

// The predefined roots are fixed values, not handles of one process, so their low 32 bits can
// stand in the file for every process that reads it.
uint32_t rootNumber(HKEY root)
{
    return uint32_t(reinterpret_cast<UINT_PTR>(root));
}

// The two roots modelled. Another predefined root is treated as an ordinary handle by locate.
bool isRoot(HKEY key)
{
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER;
}

// The file's form: for each key its root, path and values, each value its name, type and bytes.
std::string encode(const Hive& hive)
{
    compat::StateWriter w;
    for (const auto& [name, values] : hive) {
        w.number(name.first);
        w.text(name.second);
        // The count goes ahead of the values, because decode has no other sign of where a key ends
        // and the next begins.
        w.number(uint32_t(values.size()));
        for (const auto& [valueName, value] : values) {
            w.text(value.name.empty() ? valueName : value.name);
            w.number(value.type);
            w.blob(value.bytes);
        }
    }
    return std::move(w.bytes);
}

// A file that does not read whole is an empty registry.
Hive decode(std::string_view bytes)
{
    Hive hive;
    compat::StateReader r(bytes);
    while (!r.done()) {
        KeyName name;
        uint32_t count = 0;
        if (!r.number(name.first) || !r.text(name.second) || !r.number(count))
            return {};
        // Makes the key even when its count is zero, so a key without values survives being
        // written and read.
        Values& values = hive[name];
        for (uint32_t i = 0; i < count; ++i) {
            Value value{};
            if (!r.text(value.name) || !r.number(value.type) || !r.blob(value.bytes))
                return {};
            // The map key is folded again from the written name, so the file needs to hold just
            // one spelling. The name is still there for the subscript, since the move happens in
            // the assignment itself.
            values[compat::foldedCase(value.name)] = std::move(value);
        }
    }
    return hive;
}

// Runs `use` on the registry as the file holds it, and writes the registry back when `use`
// returns true; the file stays locked throughout.
template <typename Use>
void withHive(Use use)
{
    // The threads' lock is taken first and the file's second, and both are held while `use` runs.
    // That makes a check and the change that follows from it one step for other threads and
    // processes.
    std::lock_guard guard(processLock());
    compat::withStateFile(kRegistryFile, [&](std::string& bytes) {
        Hive hive = decode(bytes);
        // False leaves the bytes as they were read, which is how the reading calls use this.
        if (!use(hive))
            return false;
        bytes = encode(hive);
        return true;
    });
}

bool isFirmwareKey(const Location& at)
{
    return at.root == HKEY_LOCAL_MACHINE && at.path == kFirmwareKey;
}

// The firmware's key and the keys above it exist on every machine.
bool isFirmwarePath(const Location& at)
{
    // A prefix counts when it ends where a path part ends: "hardware\\description" is followed by
    // a backslash and passes, "hard" is followed by a "w" and does not. The comparison of sizes
    // comes first so that the full path is not indexed past its end.
    return at.root == HKEY_LOCAL_MACHINE && kFirmwareKey.starts_with(at.path)
           && (at.path.size() == kFirmwareKey.size() || kFirmwareKey[at.path.size()] == u'\\');
}

bool isThemeKey(const Location& at)
{
    return at.root == HKEY_CURRENT_USER && at.path == kThemeKey;
}

// The taskbar is the host's notification area: light when the host's panel is, where a desktop
// shows one.
std::optional<Value> taskbarThemeValue()
{
    // Without an answer from the host there is no value, and keyExists then does not report the
    // theme key on its account.
    const std::optional<bool> light = compat::hostNotificationAreaLight();
    if (!light)
        return std::nullopt;
    const DWORD number = *light ? 1 : 0;
    return Value{REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
}

bool keyExists(const Hive& hive, const Location& at)
{
    // Roots and the firmware's path exist with nothing stored. The host is asked last, when the
    // hive does not have the theme key either.
    return at.path.empty() || isFirmwarePath(at) || hive.contains({rootNumber(at.root), at.path})
           || (isThemeKey(at) && taskbarThemeValue().has_value());
}

// Adds the key and every key above it.
void createKey(Hive& hive, const Location& at)
{
    // Each round cuts the path at the next backslash: "a\\b\\c" adds "a", then "a\\b", and then,
    // with npos, the whole path. The subscript leaves a key that is already there with its values.
    // An empty path adds the root's own entry.
    for (size_t end = 0; end != std::u16string::npos;) {
        end = at.path.find(u'\\', end + 1);
        hive[{rootNumber(at.root), at.path.substr(0, end)}];
    }
}

// The terminating null is part of the stored bytes, as it is for a REG_SZ: "ab" becomes 6 bytes.
std::string textBytes(std::u16string_view text)
{
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    bytes.append(sizeof(char16_t), '\0');
    return bytes;
}

// The kernel ends each file with a line feed that the value does not have. Firmware strings
// are single-byte text: each byte becomes one character.
std::optional<Value> firmwareValue(const std::u16string& name)
{
    const auto* file = std::ranges::find(kFirmwareFiles, name, &FirmwareFile::value);
    if (file == std::end(kFirmwareFiles))
        return std::nullopt;
    std::ifstream stream(firmwareFolder() + '/' + file->file, std::ios::binary);
    // A file that is absent or cannot be read means that the value does not exist, not that it is
    // empty.
    if (!stream)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    std::string text = bytes.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::u16string value;
    // Through unsigned char, because a plain char may be signed: the byte 0xE9 would otherwise
    // become the character 0xFFE9.
    for (const char byte : text)
        value.push_back(char16_t(static_cast<unsigned char>(byte)));
    return Value{REG_SZ, textBytes(value)};
}

// Decides which source answers: a stored value lies over the firmware's and the theme's, and a
// removal mark hides them. The name must be folded already. The result is a copy, so it stays
// valid once the hive is gone.
std::optional<Value> lookUp(const Hive& hive, const Location& at, const std::u16string& name)
{
    if (const auto key = hive.find({rootNumber(at.root), at.path}); key != hive.end()) {
        if (const auto found = key->second.find(name); found != key->second.end()) {
            if (found->second.type == kRemovedType)
                return std::nullopt;
            return found->second;
        }
    }
    if (isFirmwareKey(at))
        return firmwareValue(name);
    if (isThemeKey(at) && name == kTaskbarLightValue)
        return taskbarThemeValue();
    return std::nullopt;
}

// A null pointer reads as an empty string, which names a key's default value or, as a subkey, the
// key itself.
std::u16string viewOf(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The path is folded already, so just the subkey is folded here. A root's path is empty and gets
// no backslash before the subkey: "" and "Software" give "software". An empty subkey leaves the
// path as it is.
std::u16string joined(const std::u16string& path, LPCWSTR subKey)
{
    const std::u16string sub = compat::foldedCase(viewOf(subKey));
    if (sub.empty())
        return path;
    return path.empty() ? sub : path + u'\\' + sub;
}

// Holds where the key is and none of its values. Each call reads those from the file anew, so a
// handle sees what other processes wrote after it was opened.
class KeyObject final : public compat::KernelObject
{
public:
    explicit KeyObject(Location at) : location(std::move(at)) {}
    std::string_view kind() const override { return "key"; }
    std::u16string_view name() const override { return location.path; }

    const Location location;
};

// Where the key is: a root, or the key an open handle with the access stands for.
LSTATUS locate(HKEY key, DWORD access, Location& at)
{
    // A root needs no handle entry and passes whatever access is asked for.
    if (isRoot(key)) {
        at = {key, {}};
        return ERROR_SUCCESS;
    }
    const std::optional<compat::HandleEntry> entry = compat::entryOf(HANDLE(key));
    // The cast turns away handles to other kinds of object, such as a process or a token, as well
    // as unknown ones.
    const auto object =
        entry ? std::dynamic_pointer_cast<KeyObject>(entry->object) : nullptr;
    if (object == nullptr)
        return ERROR_INVALID_HANDLE;
    // Every requested bit must have been granted when the key was opened. With an access of 0 this
    // accepts each open key.
    if ((entry->access & access) != access)
        return ERROR_ACCESS_DENIED;
    at = object->location;
    return ERROR_SUCCESS;
}

// The values of the key as stored now, encoded; what a change watch compares.
std::string keyState(const Location& at)
{
    std::string state;
    withHive([&](Hive& hive) {
        // Covers this key's own values, not those of its subkeys. A key that is not stored gives
        // an empty string, so its first stored value shows as a change.
        if (const auto key = hive.find({rootNumber(at.root), at.path}); key != hive.end())
            state = encode(Hive{{key->first, key->second}});
        return false;
    });
    return state;
}

HKEY openHandle(Location at, REGSAM desired)
{
    return HKEY(compat::addHandle(std::make_shared<KeyObject>(std::move(at)), desired));
}

bool allowed(DWORD flags, DWORD type)
{
    return std::ranges::any_of(kTypeRestrictions, [&](const TypeRestriction& r) {
        return r.type == type && (flags & r.flag) != 0;
    });
}

// A string read with RegGetValueW ends in a null, also when it was stored without one.
void terminate(Value& value)
{
    const std::string& b = value.bytes;
    // The size is tested first so that the two index expressions stay within the bytes. Both bytes
    // of the last character have to be zero.
    if (value.type == REG_SZ
        && (b.size() < sizeof(char16_t) || b[b.size() - 1] != 0 || b[b.size() - 2] != 0))
        value.bytes.append(sizeof(char16_t), '\0');
}

// What both reads answer once they have the value.
LSTATUS copyOut(const Value& value, LPDWORD type, void* data, LPDWORD dataBytes)
{
    if (type != nullptr)
        *type = value.type;
    const DWORD needed = DWORD(value.bytes.size());
    // A null buffer is a question for the size and succeeds.
    if (data == nullptr) {
        if (dataBytes != nullptr)
            *dataBytes = needed;
        return ERROR_SUCCESS;
    }
    // The size pointer is not null here, because the callers refuse a buffer without one. It is
    // read before it is overwritten: a 6-byte value with room for 4 reports 6, returns
    // ERROR_MORE_DATA and leaves the buffer alone.
    const DWORD room = *dataBytes;
    *dataBytes = needed;
    if (room < needed)
        return ERROR_MORE_DATA;
    std::memcpy(data, value.bytes.data(), needed);
    return ERROR_SUCCESS;
}

// Copies the value out, so that the locks are released before the caller checks and converts it.
std::optional<Value> storedValue(const Location& at, LPCWSTR name)
{
    std::optional<Value> found;
    withHive([&](Hive& hive) {
        found = lookUp(hive, at, compat::foldedCase(viewOf(name)));
        return false;
    });
    return found;
}

// The way in for the sim calls: no handle and no access check, and it takes a removal mark as well
// as a real type. Missing keys are made on the way.
void store(HKEY root, std::u16string_view key, std::u16string_view name, Value value)
{
    const Location at{root, compat::foldedCase(key)};
    withHive([&](Hive& hive) {
        createKey(hive, at);
        // The name is kept as written for listings, while the map key is its folded form; storing
        // under another spelling replaces the value and its spelling.
        value.name = name;
        hive[{rootNumber(root), at.path}][compat::foldedCase(name)] = std::move(value);
        return true;
    });
}

} // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM desired,
                             PHKEY result)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegOpenKeyExW"))
        return LSTATUS(*error);
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Location at;
    // Opening asks no right of the parent handle, so it just has to be an open key or a root.
    if (const LSTATUS status = locate(key, 0, at); status != ERROR_SUCCESS)
        return status;
    // With a null or empty subkey this gives a second handle to the same key, with its own access.
    at.path = joined(at.path, subKey);
    bool exists = false;
    withHive([&](Hive& hive) {
        exists = keyExists(hive, at);
        return false;
    });
    if (!exists)
        return ERROR_FILE_NOT_FOUND;
    *result = openHandle(std::move(at), desired);
    return ERROR_SUCCESS;
}

// Class, options and security are not modelled.
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR /*keyClass*/,
                               DWORD /*options*/, REGSAM desired,
                               LPSECURITY_ATTRIBUTES /*securityAttributes*/, PHKEY result,
                               LPDWORD disposition)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegCreateKeyExW"))
        return LSTATUS(*error);
    if (result == nullptr || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Location at;
    // The right to create subkeys is asked for even when the key turns out to exist.
    if (const LSTATUS status = locate(key, KEY_CREATE_SUB_KEY, at); status != ERROR_SUCCESS)
        return status;
    at.path = joined(at.path, subKey);
    bool existed = false;
    // The check and the creation share one hold of the file's lock, so of two processes creating
    // the same key one reports it as new. When the key existed, nothing is written.
    withHive([&](Hive& hive) {
        existed = keyExists(hive, at);
        if (!existed)
            createKey(hive, at);
        return !existed;
    });
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = openHandle(std::move(at), desired);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY key)
{
    if (isRoot(key))
        return ERROR_SUCCESS;
    Location ignored;
    // locate comes first so that a handle of another kind is refused here rather than removed.
    if (locate(key, 0, ignored) != ERROR_SUCCESS || !compat::removeHandle(HANDLE(key)))
        return ERROR_INVALID_HANDLE;
    // Closing a watched key sets its watch's event.
    compat::RegistryWatch::instance().keyClosed();
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR value, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataBytes)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegQueryValueExW"))
        return LSTATUS(*error);
    if (reserved != nullptr || (data != nullptr && dataBytes == nullptr))
        return ERROR_INVALID_PARAMETER;
    Location at;
    if (const LSTATUS status = locate(key, KEY_QUERY_VALUE, at); status != ERROR_SUCCESS)
        return status;
    std::optional<Value> found = storedValue(at, value);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    return copyOut(*found, type, data, dataBytes);
}

LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                            PVOID data, LPDWORD dataBytes)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegGetValueW"))
        return LSTATUS(*error);
    // The flags must name at least one type; otherwise no value could pass the check below.
    if ((flags & RRF_RT_ANY) == 0 || (data != nullptr && dataBytes == nullptr))
        return ERROR_INVALID_PARAMETER;
    Location at;
    if (const LSTATUS status = locate(key, KEY_QUERY_VALUE, at); status != ERROR_SUCCESS)
        return status;
    // The right to query is asked of the handle passed in, not of the subkey. A missing subkey and
    // a missing value give the same error.
    at.path = joined(at.path, subKey);
    std::optional<Value> found = storedValue(at, value);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    if (!allowed(flags, found->type))
        return ERROR_UNSUPPORTED_TYPE;
    // Comes before copyOut so that an added null is counted in the size the caller is told.
    terminate(*found);
    return copyOut(*found, type, data, dataBytes);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR value, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataBytes)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegSetValueExW"))
        return LSTATUS(*error);
    // Data may be null when the length is zero, which stores an empty value.
    if (reserved != 0 || (data == nullptr && dataBytes != 0)
        || std::ranges::find(kStoredTypes, type) == std::end(kStoredTypes))
        return ERROR_INVALID_PARAMETER;
    Location at;
    if (const LSTATUS status = locate(key, KEY_SET_VALUE, at); status != ERROR_SUCCESS)
        return status;
    Value stored{type, std::string(reinterpret_cast<const char*>(data), dataBytes), viewOf(value)};
    withHive([&](Hive& hive) {
        // The handle may stand for a key that exists through the firmware or the theme alone, with
        // nothing stored for it yet.
        createKey(hive, at);
        // Replaces a removal mark as well, so setting a deleted value brings it back.
        hive[{rootNumber(at.root), at.path}][compat::foldedCase(viewOf(value))] = std::move(stored);
        return true;
    });
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR value)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegDeleteValueW"))
        return LSTATUS(*error);
    Location at;
    if (const LSTATUS status = locate(key, KEY_SET_VALUE, at); status != ERROR_SUCCESS)
        return status;
    const std::u16string name = compat::foldedCase(viewOf(value));
    bool existed = false;
    withHive([&](Hive& hive) {
        // lookUp also finds the firmware's and the theme's values, so a program can delete those
        // although they are not stored. A value that is already marked removed counts as missing.
        existed = lookUp(hive, at, name).has_value();
        if (existed)
            hive[{rootNumber(at.root), at.path}][name] = Value{kRemovedType, {}};
        return existed;
    });
    return existed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Values by their names as written, in the order of the folded names; firmware values that
// nothing stored lies over are not listed.
LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegEnumValueW"))
        return LSTATUS(*error);
    if (valueName == nullptr || valueNameChars == nullptr || reserved != nullptr
        || (data != nullptr && dataBytes == nullptr))
        return ERROR_INVALID_PARAMETER;
    Location at;
    if (const LSTATUS status = locate(key, KEY_QUERY_VALUE, at); status != ERROR_SUCCESS)
        return status;
    std::optional<std::pair<std::u16string, Value>> found;
    withHive([&](Hive& hive) {
        if (const auto stored = hive.find({rootNumber(at.root), at.path}); stored != hive.end()) {
            DWORD seen = 0;
            for (const auto& [name, value] : stored->second) {
                // The index counts live values. The type is tested first, so a removed one does
                // not move `seen`: with a, a removed b, and c, index 1 answers c. The count starts
                // afresh on each call, so a value added between two calls can shift the rest.
                if (value.type != kRemovedType && seen++ == index) {
                    found.emplace(name, value);
                    break;
                }
            }
        }
        return false;
    });
    if (!found)
        return ERROR_NO_MORE_ITEMS;
    // Filled in by decode, since each value here was just read from the file.
    const std::u16string& name = found->second.name;
    // Room for the null is needed too: a name of 5 characters takes 6, and 5 is reported back.
    // When the room is short, the caller's count is left unchanged.
    if (*valueNameChars <= name.size())
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), valueName);
    valueName[name.size()] = 0;
    *valueNameChars = DWORD(name.size());
    // The name has been delivered by now, even if this answers ERROR_MORE_DATA for the value.
    return copyOut(found->second, type, data, dataBytes);
}

LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD notifyFilter,
                                       HANDLE event, BOOL asynchronous)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("RegNotifyChangeKeyValue"))
        return LSTATUS(*error);
    // The agnostic flag is taken off first, so that what remains can be compared with the one kind
    // of change that is modelled.
    const DWORD kind = notifyFilter & ~DWORD(REG_NOTIFY_THREAD_AGNOSTIC);
    const bool agnostic = (notifyFilter & REG_NOTIFY_THREAD_AGNOSTIC) != 0;
    // Accepted is an asynchronous watch on the values of a single key. A root is refused as well;
    // it has no handle entry to take the watched object from.
    if (watchSubtree != FALSE || asynchronous == FALSE || kind != REG_NOTIFY_CHANGE_LAST_SET
        || (agnostic && threadAgnosticRefused.load()) || isRoot(key))
        return ERROR_INVALID_PARAMETER;
    Location at;
    if (const LSTATUS status = locate(key, KEY_NOTIFY, at); status != ERROR_SUCCESS)
        return status;
    std::shared_ptr<compat::KernelObject> signalled = compat::eventOf(event);
    if (signalled == nullptr)
        return ERROR_INVALID_HANDLE;
    // locate gives the path alone, and the watch needs the object behind the handle too.
    const std::optional<compat::HandleEntry> entry = compat::entryOf(HANDLE(key));
    // The function captures a copy of the location, because the local one is gone when this call
    // returns.
    const bool watched = compat::RegistryWatch::instance().add(
        compat::namespaceRoot(), entry->object, [at] { return keyState(at); },
        std::move(signalled));
    return watched ? ERROR_SUCCESS : ERROR_NO_SYSTEM_RESOURCES;
}

namespace sim {

void setRegistryString(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::u16string_view text)
{
    store(root, key, name, Value{REG_SZ, textBytes(text)});
}

void setRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD number)
{
    store(root, key, name,
          Value{REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)});
}

void setRegistryBinary(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::string_view bytes)
{
    store(root, key, name, Value{REG_BINARY, std::string(bytes)});
}

void refuseThreadAgnosticNotify()
{
    // Stays in force for the whole process until resetRegistry.
    threadAgnosticRefused.store(true);
}

void removeRegistryValue(HKEY root, std::u16string_view key, std::u16string_view name)
{
    // Stores a mark even when there was no such value, so a firmware value of that name is hidden
    // in either case.
    store(root, key, name, Value{kRemovedType, {}});
}

void setFirmwareFolder(std::string folder)
{
    // The folder is not cached with its values: the next lookup reads from the new one.
    std::lock_guard guard(processLock());
    firmwareFolder() = std::move(folder);
}

void resetRegistry()
{
    // Comes before the lock is taken, because the watches' keyState takes the same lock.
    compat::RegistryWatch::instance().clear();
    threadAgnosticRefused.store(false);
    std::lock_guard guard(processLock());
    firmwareFolder() = kDefaultFirmwareFolder;
    // Decoding empty contents gives an empty hive, so this drops every stored value and removal
    // mark, and firmware and theme values show again.
    compat::removeStateFile(kRegistryFile);
}

} // namespace sim
