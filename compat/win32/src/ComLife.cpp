/*
 * Counts references for the machine's COM objects and keeps a bounded queue of released ones, so
 * that late calls can be detected. An object is counted live when constructed; its last release
 * frees its contents and moves the shell into the queue, which deletes the oldest when too long. A
 * reset raises the generation, which separates older objects from the new count.
 */
#include "ComLife.h"

#include <deque>
#include <memory>
#include <mutex>

namespace compat {
namespace {

// Enough shells that an extra release in a test always finds its object's, few enough that a
// long run of the simulated program does not grow without end.
constexpr std::size_t kKeptShells = 4096;

struct Registry
{
    std::mutex lock;
    std::deque<std::unique_ptr<ComLife>> shells;
    std::atomic<uint64_t> generation{0};
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> releasedCalls{0};
};

Registry& comRegistry()
{
    static Registry instance;
    return instance;
}

} // namespace

ComLife::ComLife() : generation(comRegistry().generation.load())
{
    comRegistry().live.fetch_add(1);
}

ULONG ComLife::addReference()
{
    if (!alive())
        return 0;
    return references.fetch_add(1) + 1;
}

ULONG ComLife::dropReference()
{
    if (!alive())
        return 0;
    const ULONG left = references.fetch_sub(1) - 1;
    if (left > 0)
        return left;
    released();
    Registry& r = comRegistry();
    // An object made in generation 0 and released in generation 1 was dropped from the count by
    // the reset; subtracting it again could wrap the unsigned counter.
    if (generation == r.generation.load())
        r.live.fetch_sub(1);
    // Declared before the guard, so it is destroyed after the unlock and the shell's destructor
    // runs without the lock.
    std::unique_ptr<ComLife> oldest;
    std::lock_guard guard(r.lock);
    // The queue takes ownership, so the object must have been created with new.
    r.shells.emplace_back(this);
    if (r.shells.size() > kKeptShells) {
        oldest = std::move(r.shells.front());
        r.shells.pop_front();
    }
    return 0;
}

bool ComLife::alive() const
{
    if (references.load() > 0)
        return true;
    countCallOnReleasedObject();
    return false;
}

void resetComObjects()
{
    Registry& r = comRegistry();
    std::deque<std::unique_ptr<ComLife>> shells;
    {
        std::lock_guard guard(r.lock);
        shells.swap(r.shells);
    }
    r.generation.fetch_add(1);
    r.live.store(0);
    r.releasedCalls.store(0);
}

std::size_t liveComObjects()
{
    return comRegistry().live.load();
}

std::size_t callsOnReleasedObjects()
{
    return comRegistry().releasedCalls.load();
}

void countCallOnReleasedObject()
{
    comRegistry().releasedCalls.fetch_add(1);
}

} // namespace compat
