#pragma once

#include <functional>
#include <string>

namespace Vonari {

// The clipboard monitor. Text crosses it as UTF-8 with LF line ends.
class SysClip
{
public:
    // Called on the monitor's thread for each clipboard change that setText did not cause.
    using Listener = std::function<void(const std::string& text)>;

    virtual ~SysClip() = default;

    virtual bool start() = 0;
    virtual void setListener(Listener listener) = 0;
    virtual bool setText(const std::string& text) = 0;
    // Joins the monitor thread, so it must not be called from within the listener.
    virtual void stop() = 0;
};

} // namespace Vonari
