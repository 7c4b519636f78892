// The shell's known folders, identifiers as text, and the memory those calls hand out.

#include "Failures.h"

#include <combaseapi.h>
#include <errhandlingapi.h>
#include <shlobj.h>
#include <sim/KnownFolders.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace compat {
namespace {

struct FolderDefault
{
    // Points at the SDK's own constant, which reset() dereferences when it fills the map.
    const GUID* id;
    std::u16string_view path;
};

constexpr std::u16string_view kWindowsFolder = u"C:\\Windows";

// FOLDERID_Windows has no row, because its path lives in Folders::windows, which
// GetWindowsDirectoryW reads too. A folder with neither a row nor a call to setKnownFolder makes
// SHGetKnownFolderPath return E_FAIL.
const FolderDefault kDefaults[] = {
    {&FOLDERID_System, u"C:\\Windows\\System32"},
    {&FOLDERID_SystemX86, u"C:\\Windows\\SysWOW64"},
    {&FOLDERID_ProgramFiles, u"C:\\Program Files"},
    {&FOLDERID_ProgramFilesX64, u"C:\\Program Files"},
    {&FOLDERID_ProgramFilesX86, u"C:\\Program Files (x86)"},
    {&FOLDERID_ProgramFilesCommonX64, u"C:\\Program Files\\Common Files"},
    {&FOLDERID_ProgramFilesCommonX86, u"C:\\Program Files (x86)\\Common Files"},
};

// std::map needs a strict order and GUID has no operator<, so the raw bytes are compared. GUID has
// no padding, so equal identifiers have equal bytes.
struct GuidOrder
{
    bool operator()(const GUID& a, const GUID& b) const
    {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

struct Folders
{
    Folders() { reset(); }

    std::mutex lock;
    std::u16string windows;
    std::map<GUID, std::u16string, GuidOrder> paths;

    // Takes no lock itself: resetKnownFolders already holds the mutex, which is not recursive, and
    // the constructor runs before the object is shared.
    void reset()
    {
        windows = kWindowsFolder;
        // Clearing first also drops the identifiers setKnownFolder added that have no default.
        paths.clear();
        for (const FolderDefault& folder : kDefaults)
            paths[*folder.id] = folder.path;
    }
};

Folders& folders()
{
    static Folders instance;
    return instance;
}

// Returns a copy, so the result stays valid once the lock is released. A folder whose stored path
// is empty counts as missing.
std::optional<std::u16string> folderPath(const GUID& id)
{
    Folders& f = folders();
    std::lock_guard guard(f.lock);
    if (id == FOLDERID_Windows)
        return f.windows.empty() ? std::nullopt : std::optional(f.windows);
    // find, not operator[], which would insert an empty entry for an unknown identifier.
    const auto found = f.paths.find(id);
    if (found == f.paths.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

// A copy the caller frees with CoTaskMemFree.
WCHAR* taskMemoryCopy(std::u16string_view text)
{
    // One unit more than the text, for the terminating zero: C:\Windows has 10 units, so 22 bytes
    // are allocated. It must stay malloc, since CoTaskMemFree calls free.
    auto* copy = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        std::ranges::copy(text, copy);
        copy[text.size()] = 0;
    }
    return copy;
}

constexpr char16_t kDigits[] = u"0123456789ABCDEF";

// Takes either case and gives -1 for anything else: 'b' is 'b' - 'a' + 10 = 11.
int digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The identifier's 16 bytes in the order the text shows them.
std::array<uint8_t, 16> shownBytes(const GUID& id)
{
    std::array<uint8_t, 16> bytes{};
    // The shifts put the most significant byte first whatever the machine's byte order: 0x12345678
    // becomes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(id.Data1 >> (24 - 8 * i));
    bytes[4] = uint8_t(id.Data2 >> 8);
    bytes[5] = uint8_t(id.Data2);
    bytes[6] = uint8_t(id.Data3 >> 8);
    bytes[7] = uint8_t(id.Data3);
    std::copy(std::begin(id.Data4), std::end(id.Data4), bytes.begin() + 8);
    return bytes;
}

// Where the text form has a dash: after these many bytes.
constexpr size_t kDashesAfter[] = {4, 6, 8, 10};
// 32 digits, 4 dashes and 2 braces, without the terminating zero.
constexpr size_t kTextUnits = 38;

} // namespace
} // namespace compat

HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path)
{
    using namespace compat;
    if (path == nullptr)
        return E_INVALIDARG;
    *path = nullptr;
    // Looked up after *path is cleared and before the other arguments are checked, so an injected
    // failure also leaves the caller a null pointer.
    if (const std::optional<HRESULT> result = injectedResult("SHGetKnownFolderPath"))
        return *result;
    if (flags != KF_FLAG_DEFAULT || token != nullptr)
        return E_INVALIDARG;
    const std::optional<std::u16string> found = folderPath(id);
    if (!found)
        return E_FAIL;
    *path = taskMemoryCopy(*found);
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    using namespace compat;
    if (text == nullptr)
        return E_INVALIDARG;
    std::u16string shown = u"{";
    const std::array<uint8_t, 16> bytes = shownBytes(clsid);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A dash goes in ahead of bytes 4, 6, 8 and 10, which groups the digits 8-4-4-4-12.
        if (std::ranges::find(kDashesAfter, i) != std::end(kDashesAfter))
            shown += u'-';
        shown += kDigits[bytes[i] >> 4];
        shown += kDigits[bytes[i] & 0xF];
    }
    shown += u'}';
    *text = taskMemoryCopy(shown);
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Reads back what StringFromCLSID writes, with digits in either case. *clsid is written only after
// the whole text has parsed, so a failed call leaves it as it was.
HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    using namespace compat;
    if (text == nullptr || clsid == nullptr)
        return E_INVALIDARG;
    const std::u16string_view shown(text);
    // The length is checked first, so front() and the indexing below stay inside the text.
    if (shown.size() != kTextUnits || shown.front() != u'{' || shown.back() != u'}')
        return CO_E_CLASSSTRING;
    std::array<uint8_t, 16> bytes{};
    size_t at = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The index moves past the dash inside the condition, and only where a dash is due. At
        // byte 4 it is 9, so shown[9] must be a dash and the digits go on at 10.
        if (std::ranges::find(kDashesAfter, i) != std::end(kDashesAfter) && shown[at++] != u'-')
            return CO_E_CLASSSTRING;
        const int high = digitValue(shown[at]);
        const int low = digitValue(shown[at + 1]);
        if (high < 0 || low < 0)
            return CO_E_CLASSSTRING;
        bytes[i] = uint8_t(high << 4 | low);
        at += 2;
    }
    GUID id{};
    // The bytes are widened before the shift, since a byte of 0x80 or more moved up 24 bits would
    // not fit a signed int.
    id.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    id.Data2 = WORD(bytes[4] << 8 | bytes[5]);
    id.Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::copy(bytes.begin() + 8, bytes.end(), std::begin(id.Data4));
    *clsid = id;
    return S_OK;
}

void WINAPI CoTaskMemFree(LPVOID memory)
{
    std::free(memory);
}

// The result has two meanings: the length without the terminating zero when the path was copied,
// or the size needed with it when it was not. For C:\Windows that is 10 or 11.
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    using namespace compat;
    Folders& f = folders();
    std::lock_guard guard(f.lock);
    const std::u16string& path = f.windows;
    // A size equal to the length is still too small, as the terminating zero needs a unit of its
    // own.
    if (buffer == nullptr || size <= path.size())
        return UINT(path.size() + 1);
    std::ranges::copy(path, buffer);
    buffer[path.size()] = 0;
    return UINT(path.size());
}

namespace sim {

void setKnownFolder(REFGUID id, std::u16string path)
{
    compat::Folders& f = compat::folders();
    std::lock_guard guard(f.lock);
    // Kept in the separate field so that SHGetKnownFolderPath and GetWindowsDirectoryW give the
    // same folder.
    if (id == FOLDERID_Windows)
        f.windows = std::move(path);
    else
        f.paths[id] = std::move(path);
}

// Changes this one path only: FOLDERID_System and the others keep theirs until they are set
// themselves.
void setWindowsFolder(std::u16string path)
{
    setKnownFolder(FOLDERID_Windows, std::move(path));
}

void resetKnownFolders()
{
    compat::Folders& f = compat::folders();
    std::lock_guard guard(f.lock);
    f.reset();
}

} // namespace sim
