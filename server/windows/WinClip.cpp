#include "windows/WinClip.h"

#include "base/MutexLock.h"
#include "windows/ProcessClipboard.h"

#include <chrono>

namespace Vonari {

WinClip::~WinClip()
{
    stop();
}

bool WinClip::start()
{
    if (monitor.joinable())
        return true;
    lastSequence = processClipboard().sequence();
    running = true;
    monitor = std::thread(&WinClip::monitorMain, this);
    return true;
}

void WinClip::setListener(Listener newListener)
{
    MutexLock lock(mutex);
    listener = std::move(newListener);
}

bool WinClip::setText(const std::string& text)
{
    MutexLock lock(mutex);
    lastText = text;
    processClipboard().copy(text);
    return true;
}

void WinClip::stop()
{
    if (!monitor.joinable())
        return;
    running = false;
    processClipboard().wakeWaiters();
    monitor.join();
}

void WinClip::monitorMain()
{
    ProcessClipboard& clipboard = processClipboard();
    while (running) {
        const uint32_t sequence =
            clipboard.waitForChange(lastSequence, running, std::chrono::milliseconds(kPollMs));
        if (running && sequence != lastSequence) {
            lastSequence = sequence;
            onClipboardChanged();
        }
    }
}

void WinClip::onClipboardChanged()
{
    std::string text;
    Listener notify;
    {
        MutexLock lock(mutex);
        text = processClipboard().text();
        if (text == lastText)
            return;
        lastText = text;
        notify = listener;
    }
    if (notify)
        notify(text);
}

} // namespace Vonari
