#include "RegistryWatch.h"

#include "EventSignal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace compat {

RegistryWatch& RegistryWatch::instance()
{
    static RegistryWatch watch;
    return watch;
}

RegistryWatch::RegistryWatch()
    : changes(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    , wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

RegistryWatch::~RegistryWatch()
{
    stop();
    if (changes >= 0)
        close(changes);
    if (wake >= 0)
        close(wake);
}

bool RegistryWatch::add(const std::string& folder, std::weak_ptr<KernelObject> key,
                        KeyState state, std::shared_ptr<KernelObject> event)
{
    if (changes < 0 || wake < 0)
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Armed before the state is taken, so that no change after it goes unseen. Not for files
    // closed after writing: every look at the registry opens its file for writing, the watch's
    // own looks too, which would wake the watch again and again.
    if (inotify_add_watch(changes, folder.c_str(), IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE)
        < 0)
        return false;
    std::string before = state();
    std::lock_guard guard(lock);
    watches.push_back({std::move(key), std::move(state), std::move(before), std::move(event)});
    if (!running) {
        if (thread.joinable())
            thread.join();
        running = true;
        thread = std::thread([this] { run(); });
    }
    return true;
}

void RegistryWatch::clear()
{
    stop();
    std::lock_guard guard(lock);
    watches.clear();
}

void RegistryWatch::stop()
{
    if (thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
        thread.join();
        uint64_t drained = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake, &drained, sizeof drained);
    }
    std::lock_guard guard(lock);
    running = false;
}

template <typename Ended>
void RegistryWatch::endWatches(Ended ended)
{
    std::vector<std::shared_ptr<KernelObject>> toSet;
    {
        std::lock_guard guard(lock);
        std::erase_if(watches, [&](const Watch& w) {
            if (!ended(w))
                return false;
            toSet.push_back(w.event);
            return true;
        });
    }
    for (const auto& event : toSet)
        setEventObject(*event);
}

void RegistryWatch::keyClosed()
{
    endWatches([](const Watch& w) { return w.key.expired(); });
}

bool RegistryWatch::check()
{
    // The key is looked at after its state: a change made after the key closed ends the
    // watch as the close does, never as a change made while it was open.
    endWatches([](const Watch& w) {
        const bool changed = w.state() != w.before;
        return w.key.expired() || changed;
    });
    std::lock_guard guard(lock);
    if (watches.empty())
        running = false;
    return running;
}

void RegistryWatch::run()
{
    std::array<pollfd, 2> waits = {pollfd{changes, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    // A change may have come between a watch's start and this thread's: the first look sees
    // it, and what was told of before that look needs no other.
    drainChanges();
    while (check()) {
        if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR)
            return;
        if ((waits[1].revents & POLLIN) != 0)
            return;
        drainChanges();
    }
}

void RegistryWatch::drainChanges()
{
    std::array<char, 4096> events;
    while (::read(changes, events.data(), events.size()) > 0) {
    }
}

} // namespace compat
