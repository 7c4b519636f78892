/*
 * Keeps a thread's Windows Runtime entries and leaves in balance, even when the object dies on
 * another thread. Each thread has a shared counter, and the object holds a weak reference to that
 * of the thread it entered on. The destructor leaves directly on that thread and otherwise adds to
 * the counter, which the thread pays off in leaveOwedApartments.
 */
#include "windows/RuntimeApartment.h"

#include "windows/RuntimeFunctions.h"

#include <atomic>

namespace Vonari {

struct RuntimeApartment::OwedLeaves
{
    std::atomic<int> count{0};
};

namespace {

void leaveApartment()
{
    const RuntimeFunctions& runtime = runtimeFunctions();
    if (runtime.roUninitialize != nullptr)
        runtime.roUninitialize();
}

} // namespace

const std::shared_ptr<RuntimeApartment::OwedLeaves>& RuntimeApartment::thisThreadsLeaves()
{
    thread_local const auto leaves = std::make_shared<OwedLeaves>();
    return leaves;
}

RuntimeApartment::RuntimeApartment()
{
    leaveOwedApartments();
    const RuntimeFunctions& runtime = runtimeFunctions();
    const HRESULT result =
        runtime.roInitialize != nullptr ? runtime.roInitialize(RO_INIT_MULTITHREADED) : E_NOINTERFACE;
    owned_ = SUCCEEDED(result);
    // RPC_E_CHANGED_MODE means the thread already has another kind of apartment; this call added
    // no entry, so there is none to leave.
    usable_ = owned_ || result == RPC_E_CHANGED_MODE;
    if (owned_)
        enteredOn_ = thisThreadsLeaves();
}

RuntimeApartment::~RuntimeApartment()
{
    const std::shared_ptr<OwedLeaves> enteredOn = enteredOn_.lock();
    if (!enteredOn)
        return;
    if (enteredOn == thisThreadsLeaves())
        leaveApartment();
    else
        enteredOn->count.fetch_add(1, std::memory_order_relaxed);
}

void RuntimeApartment::leaveOwedApartments()
{
    // One exchange takes the whole count, so a leave added meanwhile waits for the next call.
    for (int owed = thisThreadsLeaves()->count.exchange(0, std::memory_order_relaxed); owed > 0;
         --owed)
        leaveApartment();
}

} // namespace Vonari
