#pragma once

// The namespace of named objects, shared with the other processes of this user that use the
// same root folder.
//
// Each name is a small file under root/Local or root/Global holding the object's record, which
// every holder maps shared. Each holding process keeps a shared lock on the file, so the name
// exists while some process holds it: the kernel drops a killed holder's lock with it, and the
// next process to find the file unlocked treats it as gone. Creating, opening and letting go of
// names happen under one lock on root/lock, so no two processes decide at once.

#include "HandleTable.h"
#include "Waits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace compat {

// What kind of object a name holds, as the record's first word tells it.
enum class NamedKind : uint32_t {
    Event = 1,
    SharedResource = 2,
};

// This process's hold on one name: the mapped record and the shared lock on its file.
class SharedRecord
{
public:
    SharedRecord(std::u16string name, std::string path, int file, void* mapping, size_t bytes);
    ~SharedRecord(); // the last holder of all removes the name
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    // The object's part of the record, after the kind.
    void* payload() const;
    const std::u16string& name() const { return objectName; }

private:
    friend class Namespace;
    void releaseLocked(); // with the namespace's lock held

    std::u16string objectName;
    std::string path;
    int file;
    void* mapping;
    size_t bytes;
};

// Makes this process's object over the record; `fresh` when the record is new and the object
// sets it up.
using MakeNamed =
    std::function<std::shared_ptr<KernelObject>(std::unique_ptr<SharedRecord> record, bool fresh)>;

// The object of that name, created when `create` and the name is missing (`existed` says which).
// Null on failure, with the last error: ERROR_FILE_NOT_FOUND for a missing name to open,
// ERROR_INVALID_HANDLE for a name of another kind, ERROR_PATH_NOT_FOUND for a backslash after
// the scope, or the host's refusal.
std::shared_ptr<KernelObject> openNamed(std::u16string_view name, NamedKind kind,
                                        size_t payloadBytes, bool create, const MakeNamed& make,
                                        bool& existed);

// The bell of multiple waits that include a named object; it lives in the namespace, as such
// an object may be set from another process. Null until a named object has been opened.
Bell* namespaceBell();

std::string namespaceRoot();
// Fails (false) while this process holds named objects.
bool setNamespaceRoot(std::string folder);
bool restoreNamespaceRoot();

} // namespace compat
