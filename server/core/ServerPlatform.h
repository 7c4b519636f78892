#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Vonari {

class SysCapture;
class SysClip;
class SysDisplay;
class SysInput;
class SharedCaptureTarget;

// What the server asks of the machine it runs on. The program fills it in with the platform
// layer's objects; tests fill it in with their own. A factory may answer none: the server then
// runs without that service, as it does when the platform cannot offer it.
struct ServerPlatform
{
    // The capture plugin for the current options, not yet started; it follows the server's
    // capture target, which outlives it.
    std::function<std::unique_ptr<SysCapture>(const SharedCaptureTarget& target)> createCapture;
    // The virtual display policy.
    std::function<std::unique_ptr<SysDisplay>()> createDisplay;
    // The clipboard monitor.
    std::function<std::unique_ptr<SysClip>()> createClip;
    // One session's input injector.
    std::function<std::unique_ptr<SysInput>()> createInput;
    // One reference on the fine system timer resolution, taken (true) or dropped (false); the
    // capture thread holds one while it paces frames.
    std::function<void(bool take)> requestTimerResolution;
    // The process-wide switch of the fine timer resolution, on while clients are connected.
    std::function<void(bool on)> holdTimerResolution;
    // Gives the memory the process has freed back to the system; called when the last client
    // has gone.
    std::function<void()> releaseFreedMemory;
    // The address the banner names; empty for "localhost".
    std::function<QString()> localAddress;
};

} // namespace Vonari
