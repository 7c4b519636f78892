// Waits: on one object, the waiter sleeps on the object's own word; on several, on a bell that
// every object it may include rings while anybody waits on it.

#include "Waits.h"

#include "Failures.h"
#include "Futex.h"
#include "NamedObjects.h"
#include "SimClock.h"

#include <synchapi.h>
#include <winbase.h>
#include <winerror.h>

#include <algorithm>
#include <array>
#include <span>

namespace compat {
namespace {

// For waits on objects of this process alone.
Bell processBell{};
// Waits of this process on the namespace's bell. While there are any, objects of this process
// ring that bell too, since such a wait may include them.
std::atomic<uint32_t> waitersOnNamespace{0};

void ring(Bell& bell, bool shared)
{
    if (bell.waiters.load() == 0)
        return;
    bell.rings.fetch_add(1);
    futexWakeAll(bell.rings, shared);
}

DWORD waitForOne(Waitable& object, DWORD milliseconds)
{
    const Deadline deadline(milliseconds);
    const uint32_t since = object.word().load();
    for (;;) {
        const uint32_t seen = object.word().load();
        if (object.take(since))
            return WAIT_OBJECT_0;
        const std::optional<int64_t> left = deadline.realLeft();
        if (left == 0)
            return WAIT_TIMEOUT;
        futexWait(object.word(), seen, left, object.shared());
    }
}

// Counts a waiter on the bell for as long as it waits.
class Listening
{
public:
    Listening(Bell& bell, bool onNamespace)
        : bell(bell)
        , onNamespace(onNamespace)
    {
        bell.waiters.fetch_add(1);
        if (onNamespace)
            waitersOnNamespace.fetch_add(1);
    }
    ~Listening()
    {
        bell.waiters.fetch_sub(1);
        if (onNamespace)
            waitersOnNamespace.fetch_sub(1);
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    Bell& bell;
    bool onNamespace;
};

} // namespace

DWORD waitForAny(std::span<Waitable* const> objects, DWORD milliseconds)
{
    const bool onNamespace = std::ranges::any_of(objects, &Waitable::shared);
    // A shared object is a named one, so the namespace and its bell are open.
    Bell& bell = onNamespace ? *namespaceBell() : processBell;
    const Listening listening(bell, onNamespace);
    const Deadline deadline(milliseconds);
    std::array<uint32_t, MAXIMUM_WAIT_OBJECTS> since{};
    std::ranges::transform(objects, since.begin(), [](Waitable* o) { return o->word().load(); });
    for (;;) {
        const uint32_t seen = bell.rings.load();
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->take(since[i]))
                return WAIT_OBJECT_0 + DWORD(i);
        }
        const std::optional<int64_t> left = deadline.realLeft();
        if (left == 0)
            return WAIT_TIMEOUT;
        futexWait(bell.rings, seen, left, onNamespace);
    }
}

// The object's waitable side, or null with the last error.
Waitable* waitableOf(const std::shared_ptr<KernelObject>& object)
{
    Waitable* waitable = object != nullptr ? object->waitable() : nullptr;
    if (object != nullptr && waitable == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return waitable;
}

void announce(Waitable& object)
{
    futexWakeAll(object.word(), object.shared());
    Bell* named = namespaceBell();
    if (object.shared()) {
        ring(*named, true);
        return;
    }
    ring(processBell, false);
    if (named != nullptr && waitersOnNamespace.load() > 0)
        ring(*named, true);
}

} // namespace compat

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (compat::failsByInjection("WaitForSingleObject"))
        return WAIT_FAILED;
    const auto object = compat::objectAs<compat::KernelObject>(handle, SYNCHRONIZE);
    compat::Waitable* waitable = compat::waitableOf(object);
    return waitable != nullptr ? compat::waitForOne(*waitable, milliseconds) : WAIT_FAILED;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds)
{
    if (compat::failsByInjection("WaitForMultipleObjects"))
        return WAIT_FAILED;
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll != FALSE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // Held for the wait, so that a handle closed meanwhile leaves its object valid.
    std::array<std::shared_ptr<compat::KernelObject>, MAXIMUM_WAIT_OBJECTS> objects;
    std::array<compat::Waitable*, MAXIMUM_WAIT_OBJECTS> waitables{};
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = compat::objectAs<compat::KernelObject>(handles[i], SYNCHRONIZE);
        waitables[i] = compat::waitableOf(objects[i]);
        if (waitables[i] == nullptr)
            return WAIT_FAILED;
    }
    return compat::waitForAny(std::span(waitables.data(), count), milliseconds);
}
