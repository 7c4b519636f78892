// Threads over POSIX threads: the real thing, with waitable handles.

#include "Failures.h"
#include "Futex.h"
#include "HandleTable.h"
#include "Waits.h"

#include <processthreadsapi.h>
#include <winbase.h>
#include <winerror.h>

#include <algorithm>
#include <climits>
#include <iterator>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace compat {
namespace {

class ThreadObject final : public KernelObject, public Waitable
{
public:
    std::string_view kind() const override { return "thread"; }
    Waitable* waitable() override { return this; }

    std::atomic<uint32_t>& word() override { return ended; }
    bool shared() const override { return false; }
    bool take(uint32_t) override { return ended.load() != 0; }

    std::atomic<uint32_t> ended{0};
    std::atomic<uint32_t> id{0}; // the host's thread id, once the thread runs
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

// This thread's object: its own for a thread CreateThread started, else made when first asked.
thread_local std::shared_ptr<ThreadObject> self;

struct Start
{
    std::shared_ptr<ThreadObject> object;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void* run(void* argument)
{
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    self = start->object;
    self->id.store(uint32_t(gettid()));
    futexWakeAll(self->id, false);
    start->routine(start->parameter);
    self->ended.store(1);
    announce(*self);
    return nullptr;
}

struct PriorityNice
{
    int priority;
    int nice;
};

// The nice value nearest each priority; Windows' levels are wider apart at the ends.
constexpr PriorityNice kPriorityNice[] = {
    {THREAD_PRIORITY_IDLE, 19},         {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},  {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5}, {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

} // namespace

std::shared_ptr<KernelObject> currentThreadObject()
{
    if (self == nullptr) {
        self = std::make_shared<ThreadObject>();
        self->id.store(uint32_t(gettid()));
    }
    return self;
}

} // namespace compat

HANDLE WINAPI GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(-2);
}

DWORD WINAPI GetCurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}

BOOL WINAPI SwitchToThread()
{
    sched_yield();
    return TRUE;
}

// Security attributes are ignored: every object is open to this user.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId)
{
    using namespace compat;
    if (failsByInjection("CreateThread"))
        return nullptr;
    if (startAddress == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    auto start = std::make_unique<Start>(Start{object, startAddress, parameter});
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
    pthread_t thread;
    const int failure = pthread_create(&thread, &attributes, run, start.get());
    pthread_attr_destroy(&attributes);
    if (failure != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    start.release(); // the thread's now
    // The id is the host's, which only the thread itself can read.
    while (object->id.load() == 0)
        futexWait(object->id, 0, std::nullopt, false);
    if (threadId != nullptr)
        *threadId = object->id.load();
    return addHandle(std::move(object), kAllAccess);
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority)
{
    using namespace compat;
    if (failsByInjection("SetThreadPriority"))
        return FALSE;
    const auto object = objectAs<ThreadObject>(thread, 0);
    if (object == nullptr)
        return FALSE;
    const auto level = std::ranges::find(kPriorityNice, priority, &PriorityNice::priority);
    if (level == std::end(kPriorityNice)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A raise the host refuses without the privilege still counts, as Windows grants it.
    setpriority(PRIO_PROCESS, id_t(object->id.load()), level->nice);
    object->priority.store(priority);
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE thread)
{
    using namespace compat;
    if (failsByInjection("GetThreadPriority"))
        return THREAD_PRIORITY_ERROR_RETURN;
    const auto object = objectAs<ThreadObject>(thread, 0);
    return object != nullptr ? object->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}
