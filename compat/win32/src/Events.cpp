// Events: an unnamed one lives in this process; a named one's state lives in its shared
// record, which every process holding the name maps.

#include "EventSignal.h"
#include "Failures.h"
#include "HandleTable.h"
#include "NamedObjects.h"
#include "Waits.h"

#include <synchapi.h>
#include <winerror.h>

#include <new>

namespace compat {
namespace {

struct EventState
{
    uint32_t manualReset;
    std::atomic<uint32_t> signalled; // 0 or 1
    // Counts the sets that signalled the event; waiters sleep on it. Apart from the state, so
    // that a reset does not undo the change a waiter that is about to sleep looks for.
    std::atomic<uint32_t> generation;
};

class Event final : public KernelObject, public Waitable
{
public:
    Event(bool manualReset, bool initialState)
        : state(new(&own) EventState{manualReset, initialState, 0})
    {
    }

    Event(std::unique_ptr<SharedRecord> shared, bool fresh, bool manualReset, bool initialState)
        : record(std::move(shared))
        , state(fresh ? new (record->payload()) EventState{manualReset, initialState, 0}
                      : static_cast<EventState*>(record->payload()))
    {
    }

    std::string_view kind() const override { return "event"; }
    std::u16string_view name() const override
    {
        return record != nullptr ? std::u16string_view(record->name()) : std::u16string_view();
    }
    Waitable* waitable() override { return this; }

    std::atomic<uint32_t>& word() override { return state->generation; }
    bool shared() const override { return record != nullptr; }
    bool take(uint32_t since) override
    {
        if (state->manualReset != 0)
            return state->signalled.load() != 0 || state->generation.load() != since;
        uint32_t signalled = 1;
        return state->signalled.compare_exchange_strong(signalled, 0);
    }

    void set()
    {
        if (state->signalled.exchange(1) == 0) {
            state->generation.fetch_add(1);
            announce(*this);
        }
    }
    void reset() { state->signalled.store(0); }

private:
    EventState own{};
    std::unique_ptr<SharedRecord> record;
    EventState* state;
};

// A named event: the one of that name, opened or created.
std::shared_ptr<KernelObject> namedEvent(LPCWSTR name, bool create, bool manualReset,
                                         bool initialState, bool& existed)
{
    return openNamed(
        name, NamedKind::Event, sizeof(EventState), create,
        [&](std::unique_ptr<SharedRecord> record, bool fresh) {
            return std::make_shared<Event>(std::move(record), fresh, manualReset, initialState);
        },
        existed);
}

} // namespace

std::shared_ptr<KernelObject> eventOf(HANDLE handle)
{
    return objectAs<Event>(handle, EVENT_MODIFY_STATE);
}

void setEventObject(KernelObject& event)
{
    static_cast<Event&>(event).set();
}

} // namespace compat

// Security attributes are ignored: every object is open to this user.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCWSTR name)
{
    using namespace compat;
    if (failsByInjection("CreateEventW"))
        return nullptr;
    bool existed = false;
    std::shared_ptr<KernelObject> event =
        name == nullptr
            ? std::make_shared<Event>(manualReset != FALSE, initialState != FALSE)
            : namedEvent(name, true, manualReset != FALSE, initialState != FALSE, existed);
    if (event == nullptr)
        return nullptr;
    const HANDLE handle = addHandle(std::move(event), EVENT_ALL_ACCESS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Handles are not inherited here: a subprocess opens the name.
HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    using namespace compat;
    if (failsByInjection("OpenEventW"))
        return nullptr;
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool existed = false;
    std::shared_ptr<KernelObject> event = namedEvent(name, false, false, false, existed);
    return event != nullptr ? addHandle(std::move(event), desiredAccess) : nullptr;
}

BOOL WINAPI SetEvent(HANDLE event)
{
    using namespace compat;
    if (failsByInjection("SetEvent"))
        return FALSE;
    const std::shared_ptr<Event> found = objectAs<Event>(event, EVENT_MODIFY_STATE);
    if (found == nullptr)
        return FALSE;
    found->set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event)
{
    using namespace compat;
    if (failsByInjection("ResetEvent"))
        return FALSE;
    const std::shared_ptr<Event> found = objectAs<Event>(event, EVENT_MODIFY_STATE);
    if (found == nullptr)
        return FALSE;
    found->reset();
    return TRUE;
}
