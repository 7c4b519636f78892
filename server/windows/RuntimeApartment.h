#pragma once

#include <windows.h>

#include <memory>

namespace Vonari {

// The Windows Runtime on the calling thread: a multithreaded apartment entered for as long as
// this lives, or the apartment of another kind the thread already has, which is usable but not
// ours to leave. Without the runtime's function neither.
class RuntimeApartment
{
public:
    // Leaves first what this thread owes (leaveOwedApartments).
    RuntimeApartment();
    // Leaves the apartment when it entered one. Only the thread that entered may leave: let go
    // of on another thread, the leave is owed to that thread, which makes it at its next
    // leaveOwedApartments. A thread that has ended owes nothing.
    ~RuntimeApartment();

    RuntimeApartment(const RuntimeApartment&) = delete;
    RuntimeApartment& operator=(const RuntimeApartment&) = delete;

    bool owned() const { return owned_; }
    bool usable() const { return usable_; }

    // Leaves, on the calling thread, the apartments it entered for objects since let go of on
    // other threads. Cheap when it owes none.
    static void leaveOwedApartments();

private:
    // The leaves one thread owes.
    struct OwedLeaves;
    // Made on a thread's first use and dropped when it ends, so that a leave owed to a thread
    // that has ended, or to a later thread with its id, is never made.
    static const std::shared_ptr<OwedLeaves>& thisThreadsLeaves();

    // The thread that entered, while it runs; none when nothing was entered.
    std::weak_ptr<OwedLeaves> enteredOn_;
    bool owned_ = false;
    bool usable_ = false;
};

} // namespace Vonari
