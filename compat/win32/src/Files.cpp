// Files over POSIX: the real thing for what the code asks of them. Paths are UTF-16 on the
// Windows side and UTF-8 here.

#include <wchar.h>
#include <fileapi.h>
#include <handleapi.h>
#include <stringapiset.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string toUtf8(const WCHAR* text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), int(out.size()), nullptr, nullptr);
    out.resize(out.size() - 1); // the null
    return out;
}

std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The open files, so that a handle closed once, or never opened, is refused.
struct OpenFiles
{
    std::mutex lock;
    std::set<int*> files;
};

OpenFiles& openFiles()
{
    static OpenFiles files;
    return files;
}

} // namespace

DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    std::string folder = "/tmp/";
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            folder = value;
            break;
        }
    }
    if (folder.back() != '/')
        folder += '/';
    const std::u16string wide = fromUtf8(folder);
    if (buffer == nullptr || wide.size() >= bufferLength)
        return DWORD(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return DWORD(wide.size());
}

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (fileName == nullptr || desiredAccess != DWORD(GENERIC_WRITE) || shareMode != 0 ||
        securityAttributes != nullptr || creationDisposition != CREATE_ALWAYS ||
        flagsAndAttributes != FILE_ATTRIBUTE_NORMAL || templateFile != nullptr)
        return INVALID_HANDLE_VALUE;
    const int descriptor =
        open(toUtf8(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return INVALID_HANDLE_VALUE;
    OpenFiles& registry = openFiles();
    std::lock_guard guard(registry.lock);
    int* file = new int(descriptor);
    registry.files.insert(file);
    return file;
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    int* file = static_cast<int*>(object);
    OpenFiles& registry = openFiles();
    {
        std::lock_guard guard(registry.lock);
        if (registry.files.erase(file) == 0)
            return FALSE;
    }
    const bool closed = close(*file) == 0;
    delete file;
    return closed ? TRUE : FALSE;
}

FILE* _wfopen(const WCHAR* fileName, const WCHAR* mode)
{
    if (fileName == nullptr || mode == nullptr)
        return nullptr;
    return std::fopen(toUtf8(fileName).c_str(), toUtf8(mode).c_str());
}
