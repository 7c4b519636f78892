/*
 * Opens and creates named kernel objects that several processes can share, each backed by a mapped
 * file under a common root folder. openNamed turns a name into a path, answers with this process's
 * live object if it has one, and otherwise maps the file and hands the record to the caller's
 * `make`. Every holder keeps a shared flock on the record's file, so winning an exclusive one
 * shows that nobody else holds it. A process-wide mutex and then a flock on the root's lock file
 * cover opening and releasing, and the last holder to leave deletes the file.
 */
#include "NamedObjects.h"

#include "InheritedSetting.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace compat {
namespace {

struct RecordHeader
{
    uint32_t kind;
    uint32_t unused; // keeps the payload 8-byte aligned
};

// openNamed takes the first prefix that matches. The empty prefix matches every name, so it has to
// come last, and a scope is then always found.
struct Scope
{
    std::u16string_view prefix;
    const char* folder;
};

// A name without a prefix is in the session's namespace, as "Local\" is.
constexpr Scope kScopes[] = {{u"Global\\", "Global"}, {u"Local\\", "Local"}, {u"", "Local"}};

std::string defaultRoot()
{
    // An empty variable counts as unset. The user id in the fallback keeps the folders of
    // different users apart.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime)
        return std::string(runtime) + "/vonari-objects";
    return "/tmp/vonari-objects-" + std::to_string(getuid());
}

// A file name for any object name: '/' and '%' escaped, and a leading '=' so that no name
// reads as "." or "..".
std::string fileNameOf(std::u16string_view name)
{
    // "a/b" becomes "=a%2Fb" and "a%2Fb" becomes "=a%252Fb"; escaping '%' as well keeps the two
    // apart.
    std::string file = "=";
    for (const char c : toUtf8(name)) {
        if (c == '/')
            file += "%2F";
        else if (c == '%')
            file += "%25";
        else
            file += c;
    }
    return file;
}

DWORD errorOf(int hostError)
{
    switch (hostError) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// What the kind word of a record another process made says, or 0 when it is unreadable.
uint32_t kindOf(int file, size_t payloadBytes)
{
    // The size is checked because touching a mapping beyond the end of its file raises SIGBUS; a
    // record with a shorter payload than the caller's is therefore not accepted.
    struct stat status{};
    RecordHeader header{};
    if (fstat(file, &status) != 0 ||
        size_t(status.st_size) < sizeof(RecordHeader) + payloadBytes ||
        pread(file, &header, sizeof header, 0) != ssize_t(sizeof header))
        return 0;
    return header.kind;
}

} // namespace

class Namespace
{
public:
    Namespace()
        : setting(sim::kNamespaceVariable)
        , root(setting.initial().value_or(defaultRoot()))
    {
    }

    // The process's side, then the other processes' side.
    class Guard
    {
    public:
        // The mutex is needed besides the flock: all threads share one guardFile descriptor, and a
        // flock on it does not keep them from each other.
        explicit Guard(Namespace& space)
            : space(space)
            , processSide(space.lock)
        {
        }
        ~Guard()
        {
            // Runs before processSide is destroyed, so the flock goes first. In the other order,
            // this unlock could drop the flock that another thread had just taken on the same
            // descriptor.
            if (locked)
                flock(space.guardFile, LOCK_UN);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        // Opens the root when it is not yet, and takes the lock other processes see.
        bool lockMachine(DWORD& error)
        {
            if (!space.openRoot(error))
                return false;
            locked = flock(space.guardFile, LOCK_EX) == 0;
            if (!locked)
                error = errorOf(errno);
            return locked;
        }

    private:
        Namespace& space;
        std::lock_guard<std::mutex> processSide;
        bool locked = false;
    };

    struct Held
    {
        // Weak, so that the table does not keep an object alive; an entry can outlast its object
        // for a moment.
        std::weak_ptr<KernelObject> object;
        NamedKind kind;
    };

    bool openRoot(DWORD& error);
    void closeRoot();
    bool holdsAny() const;

    std::mutex lock;
    // Declared before root, whose initializer reads it.
    const InheritedSetting setting;
    std::string root;
    int guardFile = -1;
    // Atomic because namespaceBell reads it without the lock.
    std::atomic<Bell*> bell{nullptr};
    std::map<std::string, Held> held; // by file path
};

namespace {

Namespace& space()
{
    static Namespace instance;
    return instance;
}

} // namespace

// Called with the mutex held. On failure guardFile stays -1 and the next call tries again; `error`
// has a meaning only when this returns false.
bool Namespace::openRoot(DWORD& error)
{
    if (guardFile >= 0)
        return true;
    // Not looked at: a folder that could not be made shows up as a failed open.
    std::error_code failure;
    for (const Scope& scope : kScopes)
        std::filesystem::create_directories(root + "/" + scope.folder, failure);
    const int file = open((root + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int bellFile = open((root + "/bell").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    void* mapped = MAP_FAILED;
    if (file >= 0 && bellFile >= 0 && flock(file, LOCK_EX) == 0) {
        // The first process to come sizes the bell; the file starts zeroed.
        struct stat status{};
        if (fstat(bellFile, &status) == 0 &&
            (size_t(status.st_size) >= sizeof(Bell) || ftruncate(bellFile, sizeof(Bell)) == 0))
            mapped = mmap(nullptr, sizeof(Bell), PROT_READ | PROT_WRITE, MAP_SHARED, bellFile, 0);
        flock(file, LOCK_UN);
    }
    // Taken before the closes below, which can change errno. The mapping does not need bellFile to
    // stay open.
    error = errorOf(errno);
    if (bellFile >= 0)
        close(bellFile);
    if (mapped == MAP_FAILED) {
        if (file >= 0)
            close(file);
        return false;
    }
    guardFile = file;
    bell.store(static_cast<Bell*>(mapped));
    return true;
}

void Namespace::closeRoot()
{
    if (guardFile < 0)
        return;
    close(guardFile);
    guardFile = -1;
    munmap(bell.exchange(nullptr), sizeof(Bell));
}

bool Namespace::holdsAny() const
{
    for (const auto& [path, entry] : held) {
        if (!entry.object.expired())
            return true;
    }
    return false;
}

// Takes over the descriptor, which must already carry the shared flock, and the mapping.
SharedRecord::SharedRecord(std::u16string name, std::string path, int file, void* mapping,
                           size_t bytes)
    : objectName(std::move(name))
    , path(std::move(path))
    , file(file)
    , mapping(mapping)
    , bytes(bytes)
{
}

// Takes the namespace's lock, so a thread that already holds it must not drop the last reference
// to a record.
SharedRecord::~SharedRecord()
{
    Namespace& s = space();
    Namespace::Guard guard(s);
    DWORD error = 0;
    guard.lockMachine(error); // without it, the name may outlive this holder; never lost
    releaseLocked();
    // Another thread may have opened the name again before this destructor got the lock. The entry
    // then belongs to a live object and must stay.
    if (const auto entry = s.held.find(path); entry != s.held.end() && entry->second.object.expired())
        s.held.erase(entry);
}

void* SharedRecord::payload() const
{
    return static_cast<char*>(mapping) + sizeof(RecordHeader);
}

// Of two holding processes, the first to leave fails to get the exclusive lock and just closes its
// file; the second gets it and deletes the file. The machine-wide lock keeps an opener from
// slipping in between the test and the unlink.
void SharedRecord::releaseLocked()
{
    munmap(mapping, bytes);
    // Only a file no other process holds can be locked exclusively.
    if (flock(file, LOCK_EX | LOCK_NB) == 0)
        unlink(path.c_str());
    close(file);
}

// Returns null with the last error set on refusal, and sets `existed` only on success. `make` runs
// with the namespace locked, so it must not open or release a named object itself.
std::shared_ptr<KernelObject> openNamed(std::u16string_view name, NamedKind kind,
                                        size_t payloadBytes, bool create, const MakeNamed& make,
                                        bool& existed)
{
    const Scope* scope = nullptr;
    for (const Scope& candidate : kScopes) {
        if (name.starts_with(candidate.prefix)) {
            scope = &candidate;
            break;
        }
    }
    // "Global\a" leaves "a". "x\a" matches only the empty prefix, keeps its backslash and is
    // refused.
    const std::u16string_view local = name.substr(scope->prefix.size());
    if (local.find(u'\\') != std::u16string_view::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    Namespace& s = space();
    // Outlives the guard: when it holds the last reference to an object of another kind,
    // letting go of it ends the object's record, which takes the namespace's lock.
    std::shared_ptr<KernelObject> found;
    Namespace::Guard guard(s);
    DWORD error = 0;
    if (!guard.lockMachine(error)) {
        SetLastError(error);
        return nullptr;
    }
    const std::string path = s.root + "/" + scope->folder + "/" + fileNameOf(local);
    if (const auto entry = s.held.find(path); entry != s.held.end()) {
        found = entry->second.object.lock();
        if (found != nullptr) {
            if (entry->second.kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
            return found;
        }
    }

    // Close-on-exec matters for the flock: a started program that inherited the descriptor would
    // keep the lock alive after this process let go.
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (file < 0) {
        SetLastError(errorOf(errno));
        return nullptr;
    }
    const size_t bytes = sizeof(RecordHeader) + payloadBytes;
    // Nobody holds a file this process can lock exclusively: it is new, or its holders are gone.
    const bool fresh = flock(file, LOCK_EX | LOCK_NB) == 0;
    // A new record is cut to nothing and grown again, so old contents read as zeros. One in use is
    // left as it is and must be of the same kind.
    DWORD refusal = ERROR_SUCCESS;
    if (fresh && !create) {
        // A leftover whose holders ended without deleting it; to a caller that does not create,
        // the name does not exist.
        unlink(path.c_str());
        refusal = ERROR_FILE_NOT_FOUND;
    } else if (fresh && (ftruncate(file, 0) != 0 || ftruncate(file, off_t(bytes)) != 0)) {
        refusal = errorOf(errno);
    } else if (!fresh && kindOf(file, payloadBytes) != uint32_t(kind)) {
        refusal = ERROR_INVALID_HANDLE;
    }
    void* mapping = MAP_FAILED;
    // Marks this process as a holder until the record closes the file; for a fresh file it
    // replaces the exclusive lock.
    if (refusal == ERROR_SUCCESS && flock(file, LOCK_SH) == 0) {
        mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (mapping == MAP_FAILED)
            refusal = errorOf(errno);
    }
    if (refusal != ERROR_SUCCESS || mapping == MAP_FAILED) {
        // A file left behind here has no lock of ours, so if nobody else holds it, the next opener
        // treats it as fresh.
        close(file);
        SetLastError(refusal != ERROR_SUCCESS ? refusal : errorOf(errno));
        return nullptr;
    }
    if (fresh)
        static_cast<RecordHeader*>(mapping)->kind = uint32_t(kind);
    auto record = std::make_unique<SharedRecord>(std::u16string(name), path, file, mapping, bytes);
    std::shared_ptr<KernelObject> object = make(std::move(record), fresh);
    s.held[path] = {object, kind};
    existed = !fresh;
    return object;
}

// Null until the root is first opened, and again after the root changes.
Bell* namespaceBell()
{
    return space().bell.load();
}

std::string namespaceRoot()
{
    Namespace& s = space();
    std::lock_guard guard(s.lock);
    return s.root;
}

// Refused while an object is alive, since its record lies under the old root. The new root is
// opened on the next use.
bool setNamespaceRoot(std::string folder)
{
    Namespace& s = space();
    std::lock_guard guard(s.lock);
    if (s.holdsAny())
        return false;
    s.closeRoot();
    s.setting.set(folder);
    s.root = std::move(folder);
    return true;
}

bool restoreNamespaceRoot()
{
    Namespace& s = space();
    std::lock_guard guard(s.lock);
    if (s.holdsAny())
        return false;
    s.closeRoot();
    s.setting.restore();
    // The default is worked out afresh, so it follows the environment as it is now.
    s.root = s.setting.initial().value_or(defaultRoot());
    return true;
}

} // namespace compat
