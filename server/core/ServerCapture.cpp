/*
 * Keeps the capture plugin and the size the clients know in step. The update tick polls for a size
 * change, while restartCapture and onCheckRestart replace the plugin: both get it from
 * buildCapture and install it in framePump. The plugin is used here either under the pump's
 * capture lock or before it is installed. When a restart fails the pump stays empty, and that
 * emptiness is what makes onCheckRestart build again.
 */
#include "core/Server.h"

#include "base/ServerOptions.h"
#include "core/CaptureTarget.h"
#include "core/CaptureTargetDescription.h"
#include "core/SysCapture.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace Vonari {

namespace {

// Both sides must be positive: 1920 x 0 counts as not forced.
bool outputSizeForced()
{
    return options().resizeWidth > 0 && options().resizeHeight > 0;
}

// Blocks the calling thread for the whole time on clock; nothing cuts it short.
void waitOut(FrameClock& clock, int milliseconds)
{
    std::mutex mutex;
    std::condition_variable neverNotified;
    std::unique_lock lock(mutex);
    // Widened to 64 bits before the multiplication, so that the product cannot overflow an int.
    const int64_t deadline = deadlineAfter(clock.nowNs(), int64_t{milliseconds} * 1000);
    clock.waitUntil(lock, neverNotified, deadline, [] { return false; });
}

} // namespace

void Server::onUpdate()
{
    // Comes first because it may swap the plugin; the size check then looks at the new one.
    pollDisplayState();
    checkCaptureSize();
}

void Server::checkCaptureSize()
{
    CaptureSize size;
    {
        CaptureLock capture = framePump.lockCapture();
        SysCapture* plugin = capture.capture();
        if (!plugin)
            return;
        // A forced output size does not change with the desktop's.
        if (outputSizeForced()) {
            // Cleared here too, so that the change is dropped and not kept for a later tick.
            plugin->sizeChanged = false;
            return;
        }
        // Either sign is enough: the plugin's own flag, or displayChanged, which is asked only
        // when the flag is clear.
        if (plugin->sizeChanged)
            plugin->sizeChanged = false;
        else if (!plugin->displayChanged())
            return;
        size = plugin->size();
    }
    // Sent from a copy after the block has released the capture lock, so that posting to the
    // sessions does not hold it.
    sendResolution(size.width, size.height);
}

void Server::setCaptureResize(int32_t width, int32_t height)
{
    {
        CaptureLock capture = framePump.lockCapture();
        SysCapture* plugin = capture.capture();
        if (!plugin) {
            std::fputs("setCaptureResize: no capture instance\n", stderr);
            return;
        }
        std::printf("setCaptureResize: %dx%d\n", int(width), int(height));
        plugin->setResize(width, height);
    }
    sendResolution(width, height);
}

// Null stands for both failures, no plugin from the factory and one that would not start, so a
// caller gets a started plugin or none.
std::unique_ptr<SysCapture> Server::buildCapture()
{
    std::unique_ptr<SysCapture> plugin = createCapture();
    if (plugin && !plugin->start())
        plugin.reset();
    return plugin;
}

void Server::captureSize(int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    CaptureLock capture = framePump.lockCapture();
    if (const SysCapture* plugin = capture.capture()) {
        const CaptureSize size = plugin->size();
        width = size.width;
        height = size.height;
    }
}

void Server::restartCapture()
{
    if (!framePump.hasPlugin())
        return;
    std::puts("restarting capture for display switch...");
    int32_t oldWidth = 0;
    int32_t oldHeight = 0;
    captureSize(oldWidth, oldHeight);
    // The old plugin leaves the pump before the pause and the build, which is why its size is read
    // above. Until the new one is installed hasPlugin is false.
    framePump.setCapture(nullptr);
    waitOut(pauseClock, kRestartPauseMs);

    std::unique_ptr<SysCapture> plugin = buildCapture();
    if (!plugin) {
        std::fputs("failed to restart capture - will retry on the next tick\n", stderr);
        return;
    }
    // Read before the move below, which leaves plugin empty.
    const CaptureSize size = plugin->size();
    framePump.setCapture(std::move(plugin));
    // A switch between two 1920 x 1080 displays sends nothing; one from 1920 x 1080 to 2560 x 1440
    // sends the new size.
    if (size.width != oldWidth || size.height != oldHeight)
        sendResolution(size.width, size.height);
    std::printf("capture restarted for %s\n",
                describeCaptureTarget(currentCaptureTarget()).c_str());
    std::fflush(stdout);
}

void Server::onCheckRestart()
{
    if (framePump.hasPlugin())
        return;
    std::puts("");
    std::puts("capture plugin is missing - trying to build one");
    std::puts("creating capture plugin");
    std::unique_ptr<SysCapture> plugin = buildCapture();
    if (!plugin) {
        std::fputs("cannot create capture plugin - will try again\n", stderr);
        return;
    }
    const CaptureSize size = plugin->size();
    framePump.setCapture(std::move(plugin));
    std::puts("restarted!");
    // The missing plugin counts as 0 x 0.
    std::printf("resolution changed during restart: 0x0 -> %dx%d\n", int(size.width),
                int(size.height));
    // Sent without a comparison, since the size from before the plugin was lost is not kept.
    sendResolution(size.width, size.height);
    std::puts("");
    std::fflush(stdout);
}

} // namespace Vonari
