#pragma once

#include "support/WaitUntil.h"

#include <atomic>
#include <thread>

namespace Vonari {

// A client's connect blocks until ServerInit, which the main thread must serve: connects on a
// thread of its own while the main thread serves, for at most the given time.
template <typename Client>
bool connectWhileServing(Client& client, int milliseconds)
{
    std::atomic<bool> done = false;
    bool connected = false;
    std::thread connecting([&] {
        connected = client.connect();
        done = true;
    });
    const bool served = serveUntil([&] { return done.load(); }, milliseconds);
    connecting.join();
    return served && connected;
}

} // namespace Vonari
