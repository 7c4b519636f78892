#include "CaptureMachine.h"

#include "DisplayModel.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace compat {
namespace {

struct Settings
{
    bool supported = true;
    bool cursorSetter = true;
    bool borderSetter = true;
    bool dirtyModeSetter = true;
    bool frameDirtyRegions = true;
    sim::CaptureSessionSettings last;
    std::map<std::u16string, std::deque<sim::CaptureFrameScript>> scripts;
};

struct Machine
{
    std::mutex lock;
    Settings settings;
    std::atomic<unsigned> runtimeCalls{0};
    std::atomic<int> framesOpen{0};
    std::atomic<unsigned> poolsRecreated{0};
};

Machine& machine()
{
    static Machine instance;
    return instance;
}

bool& setterFlag(Settings& settings, sim::CaptureSessionSetter setter)
{
    switch (setter) {
    case sim::CaptureSessionSetter::CursorCapture:
        return settings.cursorSetter;
    case sim::CaptureSessionSetter::Border:
        return settings.borderSetter;
    case sim::CaptureSessionSetter::DirtyRegionMode:
        break;
    }
    return settings.dirtyModeSetter;
}

} // namespace

std::optional<CaptureDisplay> captureDisplayOf(HMONITOR monitor)
{
    return DisplayModel::instance().read(
        [monitor](const std::vector<ModelDisplay>& displays) -> std::optional<CaptureDisplay> {
            const auto found = std::ranges::find_if(displays, [monitor](const ModelDisplay& e) {
                return e.monitor == monitor && e.display.attached;
            });
            if (found == displays.end())
                return std::nullopt;
            return CaptureDisplay{found->display.deviceName, LONG(found->display.width),
                                  LONG(found->display.height), found->desktop};
        });
}

bool captureSupported()
{
    std::lock_guard guard(machine().lock);
    return machine().settings.supported;
}

bool captureSessionSetterOffered(sim::CaptureSessionSetter setter)
{
    std::lock_guard guard(machine().lock);
    return setterFlag(machine().settings, setter);
}

bool frameDirtyRegionsOffered()
{
    std::lock_guard guard(machine().lock);
    return machine().settings.frameDirtyRegions;
}

std::optional<sim::CaptureFrameScript> takeCaptureScript(const std::u16string& deviceName)
{
    std::lock_guard guard(machine().lock);
    auto& scripts = machine().settings.scripts[deviceName];
    if (scripts.empty())
        return std::nullopt;
    sim::CaptureFrameScript next = std::move(scripts.front());
    scripts.pop_front();
    return next;
}

bool captureScriptWaiting(const std::u16string& deviceName)
{
    std::lock_guard guard(machine().lock);
    const auto found = machine().settings.scripts.find(deviceName);
    return found != machine().settings.scripts.end() && !found->second.empty();
}

void countRuntimeCall()
{
    machine().runtimeCalls.fetch_add(1);
}

void countCaptureFrame(int change)
{
    machine().framesOpen.fetch_add(change);
}

void countPoolRecreated()
{
    machine().poolsRecreated.fetch_add(1);
}

void noteCaptureSessionSetting(sim::CaptureSessionSetter setter, int value)
{
    std::lock_guard guard(machine().lock);
    sim::CaptureSessionSettings& last = machine().settings.last;
    switch (setter) {
    case sim::CaptureSessionSetter::CursorCapture:
        last.cursorCapture = value;
        break;
    case sim::CaptureSessionSetter::Border:
        last.borderRequired = value;
        break;
    case sim::CaptureSessionSetter::DirtyRegionMode:
        last.dirtyRegionMode = value;
        break;
    }
}

} // namespace compat

namespace sim {

void scriptCaptureFrame(std::u16string_view deviceName, CaptureFrameScript script)
{
    const bool known = compat::DisplayModel::instance().read(
        [deviceName](const std::vector<compat::ModelDisplay>& displays) {
            return std::ranges::any_of(displays, [deviceName](const compat::ModelDisplay& e) {
                return e.display.deviceName == deviceName;
            });
        });
    if (!known)
        throw std::invalid_argument("no display has that device name");
    std::lock_guard guard(compat::machine().lock);
    compat::machine().settings.scripts[std::u16string(deviceName)].push_back(std::move(script));
}

void setCaptureSupported(bool supported)
{
    std::lock_guard guard(compat::machine().lock);
    compat::machine().settings.supported = supported;
}

void removeCaptureSessionSetter(CaptureSessionSetter setter)
{
    std::lock_guard guard(compat::machine().lock);
    compat::setterFlag(compat::machine().settings, setter) = false;
}

void removeFrameDirtyRegions()
{
    std::lock_guard guard(compat::machine().lock);
    compat::machine().settings.frameDirtyRegions = false;
}

unsigned runtimeCalls()
{
    return compat::machine().runtimeCalls.load();
}

unsigned captureFramesOpen()
{
    return unsigned(compat::machine().framesOpen.load());
}

CaptureSessionSettings lastCaptureSessionSettings()
{
    std::lock_guard guard(compat::machine().lock);
    return compat::machine().settings.last;
}

unsigned capturePoolsRecreated()
{
    return compat::machine().poolsRecreated.load();
}

void resetGraphicsCapture()
{
    compat::Machine& m = compat::machine();
    {
        std::lock_guard guard(m.lock);
        m.settings = {};
    }
    m.runtimeCalls.store(0);
    m.framesOpen.store(0);
    m.poolsRecreated.store(0);
    compat::endThreadApartments();
}

} // namespace sim
