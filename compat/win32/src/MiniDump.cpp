// The debug-help library's minidump of this process, in the documented layout: a header, the
// stream directory, the streams, then the context record and the memory they point at.

#include "Exports.h"
#include "ThisProcess.h"

#include <dbghelp.h>
#include <errhandlingapi.h>
#include <fileapi.h>
#include <processthreadsapi.h>
#include <winerror.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <dirent.h>
#include <link.h>
#include <pthread.h>

namespace {

// The x64 CONTEXT record as a dump holds it, and where in it lie the registers this system's
// context carries.
constexpr size_t kContextSize = 1232;
constexpr size_t kContextFlagsAt = 0x30;
constexpr size_t kRspAt = 0x98;
constexpr size_t kRbpAt = 0xa0;
constexpr size_t kRipAt = 0xf8;

using ContextRecord = std::array<std::byte, kContextSize>;

ContextRecord contextRecord(const CONTEXT& context)
{
    // Starts zeroed, so registers not copied below read as 0 in the dump.
    ContextRecord record = {};
    const auto put = [&](size_t at, const auto& value) {
        // The width comes from the field's type, so each field passed in must be as wide as its
        // place in the record.
        std::memcpy(record.data() + at, &value, sizeof value);
    };
    put(kContextFlagsAt, context.ContextFlags);
    put(kRspAt, context.Rsp);
    put(kRbpAt, context.Rbp);
    put(kRipAt, context.Rip);
    return record;
}

struct MemoryRange
{
    uint64_t start;
    uint64_t size;
};

// From the stack pointer to the top of the calling thread's stack; nothing when the pointer
// lies outside that stack.
std::optional<MemoryRange> usedStack(uint64_t stackPointer)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return std::nullopt;
    void* base = nullptr;
    size_t size = 0;
    // The result is kept rather than returned on at once, because the attributes must be destroyed
    // on both paths.
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0;
    pthread_attr_destroy(&attributes);
    const auto low = reinterpret_cast<uint64_t>(base);
    // The upper bound is excluded, so the range has at least one byte. The stack grows down from
    // low + size: with low 0x1000, size 0x4000 and the pointer at 0x4800, 0x800 bytes are in use.
    if (!known || stackPointer < low || stackPointer >= low + size)
        return std::nullopt;
    return MemoryRange{stackPointer, low + size - stackPointer};
}

// Callback for dl_iterate_phdr, called for each loaded object; `ranges` is the vector that
// composeDump passes in.
int addWritableSegments(dl_phdr_info* object, size_t, void* ranges)
{
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        // Uses the size in memory, not the size in the file, so zero-initialised data is included.
        // p_vaddr is relative to where the object was loaded, hence the added dlpi_addr.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_W) != 0 && segment.p_memsz > 0)
            static_cast<std::vector<MemoryRange>*>(ranges)->push_back(
                {object->dlpi_addr + segment.p_vaddr, segment.p_memsz});
    }
    // Any other value would end the walk before the remaining objects.
    return 0;
}

// Every thread of the process by its id, the named one first.
std::vector<DWORD> processThreads(DWORD first)
{
    std::vector<DWORD> threads = {first};
    DIR* tasks = opendir("/proc/self/task");
    // The dump can still be made, with the named thread alone.
    if (tasks == nullptr)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        // "." and ".." have no digits and give 0, which is skipped; the named thread is in the
        // list already.
        const auto id = DWORD(std::strtoul(entry->d_name, nullptr, 10));
        if (id != 0 && id != first)
            threads.push_back(id);
    }
    closedir(tasks);
    return threads;
}

// The dump as it is put together; an RVA is an offset from the dump's start.
class DumpImage
{
public:
    // Returns where the bytes begin, taken before they are added. They must not lie in the image
    // itself, since growing it may move its storage.
    RVA append(const void* bytes, size_t size)
    {
        const RVA at = end();
        const auto* first = static_cast<const std::byte*>(bytes);
        image.insert(image.end(), first, first + size);
        return at;
    }

    // Writes the object's bytes as they lie in memory, so the type must be plain data laid out
    // exactly as the dump needs it.
    template <typename Record>
    RVA append(const Record& record)
    {
        return append(&record, sizeof record);
    }

    // The memory's bytes as they are now; nothing when some of it cannot be read.
    std::optional<MINIDUMP_MEMORY_DESCRIPTOR> appendMemory(const MemoryRange& range)
    {
        const RVA at = end();
        // Makes room first and reads straight into it. On failure the room is given back, so no
        // gap is left and the next append starts at the same offset.
        image.resize(at + range.size);
        if (!compat::readOwnMemory(range.start, image.data() + at, range.size)) {
            image.resize(at);
            return std::nullopt;
        }
        return MINIDUMP_MEMORY_DESCRIPTOR{range.start, {ULONG32(range.size), at}};
    }

    // Overwrites bytes already in the image and does not grow it, so the place must have been
    // reserved by an append.
    template <typename Record>
    void patch(RVA at, const Record& record)
    {
        std::memcpy(image.data() + at, &record, sizeof record);
    }

    RVA end() const { return RVA(image.size()); }
    const std::vector<std::byte>& bytes() const { return image; }

private:
    std::vector<std::byte> image;
};

MINIDUMP_EXCEPTION_STREAM exceptionStream(const MINIDUMP_EXCEPTION_INFORMATION& information,
                                          MINIDUMP_LOCATION_DESCRIPTOR context)
{
    const EXCEPTION_RECORD& record = *information.ExceptionPointers->ExceptionRecord;
    MINIDUMP_EXCEPTION_STREAM stream = {};
    stream.ThreadId = information.ThreadId;
    // Copied field by field, since the dump has its own record type that holds pointers as 64-bit
    // numbers. These remain addresses in the process, not offsets in the dump.
    stream.ExceptionRecord.ExceptionCode = record.ExceptionCode;
    stream.ExceptionRecord.ExceptionFlags = record.ExceptionFlags;
    stream.ExceptionRecord.ExceptionRecord = reinterpret_cast<uint64_t>(record.ExceptionRecord);
    stream.ExceptionRecord.ExceptionAddress = reinterpret_cast<uint64_t>(record.ExceptionAddress);
    // Caps the count at what the fixed array holds, because copy_n below reads that many entries:
    // a record claiming 20 parameters gives 15.
    stream.ExceptionRecord.NumberParameters =
        std::min<ULONG32>(record.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
    std::copy_n(record.ExceptionInformation, stream.ExceptionRecord.NumberParameters,
                stream.ExceptionRecord.ExceptionInformation);
    stream.ThreadContext = context;
    return stream;
}

// The dump's whole image for the thread and its context.
DumpImage composeDump(MINIDUMP_TYPE dumpType, DWORD threadId, const CONTEXT& context,
                      const MINIDUMP_EXCEPTION_INFORMATION* exception)
{
    // Only the calling thread's stack is known to lie where its stack pointer is.
    std::optional<MemoryRange> stack;
    // For another thread the stack stays unset, and its entry in the thread list gets an empty
    // descriptor.
    if (threadId == GetCurrentThreadId())
        stack = usedStack(context.Rsp);
    std::vector<MemoryRange> dataSegments;
    if ((dumpType & MiniDumpWithDataSegs) != 0)
        dl_iterate_phdr(addWritableSegments, &dataSegments);

    DumpImage image;
    // The header and the directory are reserved empty here and patched at the end, when the
    // offsets and sizes of the streams are known.
    image.append(MINIDUMP_HEADER{});
    // The thread list and the memory list, plus the exception stream if there is one. It must
    // equal the number of entries pushed to the directory, or patching them would run into the
    // context record that follows.
    const ULONG32 streamCount = exception != nullptr ? 3 : 2;
    const RVA directoryAt = image.end();
    for (ULONG32 i = 0; i < streamCount; ++i)
        image.append(MINIDUMP_DIRECTORY{});
    std::vector<MINIDUMP_DIRECTORY> directory;

    // Stored once; the thread's entry and the exception stream both point at this copy.
    const MINIDUMP_LOCATION_DESCRIPTOR contextAt = {kContextSize,
                                                    image.append(contextRecord(context))};
    std::vector<MINIDUMP_MEMORY_DESCRIPTOR> memory;
    std::optional<MINIDUMP_MEMORY_DESCRIPTOR> stackMemory =
        stack ? image.appendMemory(*stack) : std::nullopt;
    if (stackMemory)
        memory.push_back(*stackMemory);
    // A segment that cannot be read is left out, and the others are still written.
    for (const MemoryRange& segment : dataSegments) {
        if (const auto segmentMemory = image.appendMemory(segment))
            memory.push_back(*segmentMemory);
    }

    const std::vector<DWORD> threads = processThreads(threadId);
    // The stream is a count followed directly by that many entries, so nothing else may be
    // appended until its size is taken below.
    const RVA threadsAt = image.append(ULONG32(threads.size()));
    for (const DWORD id : threads) {
        MINIDUMP_THREAD thread = {};
        thread.ThreadId = id;
        // Only this thread gets a context and a stack; the others are listed by id with the rest
        // zero.
        if (id == threadId) {
            thread.ThreadContext = contextAt;
            thread.Stack = stackMemory.value_or(MINIDUMP_MEMORY_DESCRIPTOR{});
        }
        image.append(thread);
    }
    // The size is the distance from the stream's start to the present end, so this must come
    // before the next append.
    directory.push_back({ThreadListStream, {image.end() - threadsAt, threadsAt}});

    if (exception != nullptr) {
        const RVA exceptionAt = image.append(exceptionStream(*exception, contextAt));
        directory.push_back({ExceptionStream, {image.end() - exceptionAt, exceptionAt}});
    }

    // The bytes themselves are already in the image; this stream lists only where each range was
    // in the process and where it lies in the dump.
    const RVA memoryAt = image.append(ULONG32(memory.size()));
    for (const MINIDUMP_MEMORY_DESCRIPTOR& range : memory)
        image.append(range);
    directory.push_back({MemoryListStream, {image.end() - memoryAt, memoryAt}});

    // With a 32-byte header and 12-byte entries, the directory starts at 32 and its entries go to
    // 32, 44 and, with an exception, 56.
    for (size_t i = 0; i < directory.size(); ++i)
        image.patch(RVA(directoryAt + i * sizeof(MINIDUMP_DIRECTORY)), directory[i]);
    MINIDUMP_HEADER header = {};
    header.Signature = MINIDUMP_SIGNATURE;
    header.Version = MINIDUMP_VERSION;
    header.NumberOfStreams = streamCount;
    header.StreamDirectoryRva = directoryAt;
    header.TimeDateStamp = ULONG32(std::time(nullptr));
    header.Flags = ULONG64(dumpType);
    // Offset 0 is the room reserved by the first append.
    image.patch(0, header);
    return image;
}

// The last error is set in HRESULT form, as this library does on Windows: ERROR_INVALID_PARAMETER,
// 87, becomes 0x80070057. It returns FALSE so that callers can return its result directly.
BOOL failWith(DWORD error)
{
    SetLastError(DWORD(HRESULT_FROM_WIN32(error)));
    return FALSE;
}

const compat::ModuleExports dbghelpDump(u"dbghelp.dll", sim::ModulePlace::SystemFolder,
                                    {
                                        {"MiniDumpWriteDump", compat::exported(&MiniDumpWriteDump)},
                                    });

} // namespace

BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                              PMINIDUMP_CALLBACK_INFORMATION callbackParam)
{
    // Threads, stack and memory are all read from the running process, so no other process can be
    // dumped.
    if (!compat::namesThisProcess(process) || processId != GetCurrentProcessId())
        return failWith(ERROR_INVALID_PARAMETER);
    // The mask lets through MiniDumpNormal, which is 0, and MiniDumpWithDataSegs; any other bit is
    // refused rather than ignored.
    if ((dumpType & ~MiniDumpWithDataSegs) != 0 || userStreamParam != nullptr ||
        callbackParam != nullptr)
        return failWith(ERROR_NOT_SUPPORTED);
    const EXCEPTION_POINTERS* pointers =
        exceptionParam != nullptr ? exceptionParam->ExceptionPointers : nullptr;
    // Both records are followed later, the context just below and the exception record in
    // exceptionStream, so they are checked before any work starts.
    if (exceptionParam != nullptr && (pointers == nullptr || pointers->ExceptionRecord == nullptr ||
                                      pointers->ContextRecord == nullptr))
        return failWith(ERROR_INVALID_PARAMETER);

    CONTEXT context = {};
    DWORD threadId = GetCurrentThreadId();
    if (exceptionParam != nullptr) {
        context = *pointers->ContextRecord;
        // The id comes from the caller and may name a thread other than the one running here, in
        // which case composeDump leaves the stack out.
        threadId = exceptionParam->ThreadId;
    } else {
        // With no exception given, the dump shows the calling thread at this point, inside this
        // function.
        RtlCaptureContext(&context);
    }
    // The image is complete in memory before the file is touched, so nothing has to be sought or
    // rewritten there.
    const DumpImage image = composeDump(dumpType, threadId, context, exceptionParam);

    const std::vector<std::byte>& bytes = image.bytes();
    DWORD written = 0;
    // The code WriteFile left is read before failWith replaces it with its HRESULT form.
    if (!WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr))
        return failWith(GetLastError());
    return TRUE;
}
