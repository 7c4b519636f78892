#pragma once

#include "base/Mutex.h"
#include "core/SysClip.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace Vonari {

// The clipboard monitor over this process's stand-in clipboard (ProcessClipboard): a thread
// of its own tells the listener about every new text another program copied, and the texts
// set here are not reported back. Changes that come faster than the monitor looks count as
// one: it reports the text they left.
class WinClip final : public SysClip
{
public:
    // The monitor looks at the clipboard at least this often, whether or not it was woken.
    static constexpr int kPollMs = 250;

    WinClip() = default;
    ~WinClip() override;

    WinClip(const WinClip&) = delete;
    WinClip& operator=(const WinClip&) = delete;

    // The text already on the clipboard is not reported.
    bool start() override;
    void setListener(Listener newListener) override EXCLUDES(mutex);
    bool setText(const std::string& text) override EXCLUDES(mutex);
    void stop() override;

private:
    void monitorMain();
    void onClipboardChanged() EXCLUDES(mutex);

    std::thread monitor;
    std::atomic<bool> running{false};
    // Guards listener and lastText, and makes reading or writing the clipboard one step with
    // the lastText it goes with, so that setText's change can never pass for news. Taken
    // before the clipboard's own lock; never held while the listener runs.
    Mutex mutex;
    Listener listener GUARDED_BY(mutex);
    // The text last seen on the clipboard or put there: a change that leaves this text on the
    // clipboard is no news, which is also what keeps setText's own change from being reported.
    std::string lastText GUARDED_BY(mutex);
    // The monitor thread's alone once it runs.
    uint32_t lastSequence = 0;
};

} // namespace Vonari
