#pragma once

// A record of calls kept per window, oldest first, for the stand-ins whose calls change
// nothing the machine models beyond what tests read back.

#include <winuser.h>

#include <map>
#include <mutex>
#include <vector>

namespace compat {

template <typename Call>
class WindowCallLog
{
public:
    void add(HWND window, const Call& call)
    {
        std::lock_guard guard(m_lock);
        m_calls[window].push_back(call);
    }

    std::vector<Call> of(HWND window) const
    {
        std::lock_guard guard(m_lock);
        const auto found = m_calls.find(window);
        return found != m_calls.end() ? found->second : std::vector<Call>{};
    }

    void clear()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

private:
    mutable std::mutex m_lock;
    std::map<HWND, std::vector<Call>> m_calls;
};

} // namespace compat
