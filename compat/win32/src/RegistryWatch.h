#pragma once

// The registry's change watches of this process. The registry lives in one file that every
// process of a run rewrites, so one thread follows that file's changes (inotify) and, after
// each, compares every watched key with what it held when the watch began; a key that changed
// has its event set and its watch ended, as has a key that was closed.
//
// Threads: the watch thread, started by the first watch and ended (and joined by the next
// start) once no watch is left; clear() and the destructor stop and join it.

#include "HandleTable.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace compat {

class RegistryWatch
{
public:
    // The key's present values, in a form that compares equal while nothing changed.
    using KeyState = std::function<std::string()>;

    static RegistryWatch& instance();
    ~RegistryWatch();

    // Watches the file in `folder` until the key's state differs from its state now, or
    // until nothing holds the key any more: either sets the event.
    bool add(const std::string& folder, std::weak_ptr<KernelObject> key, KeyState state,
             std::shared_ptr<KernelObject> event);
    // A key handle was closed: the watches of keys no longer held set their events now.
    void keyClosed();
    void clear();

private:
    struct Watch
    {
        std::weak_ptr<KernelObject> key;
        KeyState state;
        std::string before;
        std::shared_ptr<KernelObject> event;
    };

    RegistryWatch();
    void run();
    // Sets the events of the keys that changed or closed; false once no watch is left.
    bool check();
    // Ends the watches that `ended` picks, then sets their events.
    template <typename Ended>
    void endWatches(Ended ended);
    // Forgets the changes told of so far.
    void drainChanges();
    void stop();

    std::mutex lock;
    std::vector<Watch> watches;
    int changes = -1; // inotify
    int wake = -1;    // eventfd: stop
    std::thread thread;
    bool running = false;
};

} // namespace compat
