/*
 * Chooses and starts a screen capture source, and separately finds the display that a capture
 * target means. The automatic choice works down from Desktop Duplication through
 * Windows.Graphics.Capture to GDI, while a backend asked for by name is tried alone, apart from
 * the virtual display, which has fallbacks of its own. Each candidate goes through
 * startCaptureSource, so the caller gets a started source or null.
 */
#include "windows/CaptureSourceChoice.h"

#include "base/Log.h"
#include "core/CaptureBackendNames.h"
#include "core/SharedCaptureTarget.h"
#include "windows/DdaSource.h"
#include "windows/GdiSource.h"
#include "windows/IddSource.h"
#include "windows/WgcSource.h"
#include "windows/WindowsBuild.h"

#include <cstdint>
#include <utility>

namespace Vonari {
namespace {

// The last build of Windows 7; Desktop Duplication came with Windows 8.
constexpr uint32_t kLastBuildWithoutDuplication = 9199;

// How well a display matches the capture target.
enum Score : int
{
    // The values must rise with the quality of the match, since pickCaptureOutput compares them
    // with < and >.
    kNoMatch = 0,
    kAnyDisplay = 1,
    kPrimary = 2,
    kNamed = 3,
};

// Loaded from the system folder and let go at once: present or not is all that is asked, and
// holding them would keep Direct3D in a process that captures through GDI.
bool systemHasDxgi()
{
    for (const LPCWSTR name : {W("dxgi.dll"), W("d3d11.dll")}) {
        const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            return false;
        FreeLibrary(module);
    }
    return true;
}

std::unique_ptr<ICaptureSource> chooseAutomatically(const CaptureSettings& settings,
                                                    const SharedCaptureTarget& target,
                                                    Clock& clock)
{
    const uint32_t build = windowsBuild();
    // Build 7601 goes straight to GDI and 9200 goes on. A build of 0 is not taken as old either;
    // the DXGI check below then decides.
    if (build >= 1 && build <= kLastBuildWithoutDuplication) {
        logOutput("Windows build %u has no Desktop Duplication; capturing through GDI", build);
        return startCaptureSource(std::make_unique<GdiSource>(target, clock));
    }
    if (!systemHasDxgi()) {
        logError("this system has no DXGI; capturing through GDI");
        return startCaptureSource(std::make_unique<GdiSource>(target, clock));
    }
    if (auto source = startCaptureSource(
            std::make_unique<DdaSource>(settings.hardwareDirtyRects, target, clock)))
        return source;
    if (wgcSupported()) {
        logError("Desktop Duplication would not start;"
                 " capturing through Windows.Graphics.Capture");
        if (auto source = startCaptureSource(std::make_unique<WgcSource>(target, clock)))
            return source;
    }
    logError("nothing better would start; capturing through GDI");
    // GDI is the last resort: when it fails too, the caller gets null.
    return startCaptureSource(std::make_unique<GdiSource>(target, clock));
}

std::unique_ptr<ICaptureSource> chooseVirtualDisplay(const CaptureSettings& settings,
                                                     const SharedCaptureTarget& target,
                                                     Clock& clock)
{
    logOutput("capturing from the virtual display driver, as asked");
    if (auto source = startCaptureSource(std::make_unique<IddSource>(target, clock)))
        return source;
    logError("the virtual display is not up yet;"
             " capturing through Desktop Duplication until it is");
    if (auto source = startCaptureSource(
            std::make_unique<DdaSource>(settings.hardwareDirtyRects, target, clock)))
        return source;
    return startCaptureSource(std::make_unique<GdiSource>(target, clock));
}

// The display's place on the desktop; nothing for one that is not attached or has no mode.
bool attachedRect(const DISPLAY_DEVICEW& device, RECT& rect)
{
    if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) == 0)
        return false;
    DEVMODEW mode{};
    // Windows reads dmSize to know which version of the structure it is filling, so it is set
    // before the call.
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode) ||
        mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0)
        return false;
    // Positions are signed, as a display left of the primary one has a negative x: 1920x1080 at
    // -1920,0 gives -1920,0,0,1080. The size is unsigned, and the cast to LONG keeps the sum
    // signed.
    rect = {mode.dmPosition.x, mode.dmPosition.y, LONG(mode.dmPosition.x + LONG(mode.dmPelsWidth)),
            LONG(mode.dmPosition.y + LONG(mode.dmPelsHeight))};
    return true;
}

} // namespace

std::unique_ptr<ICaptureSource> startCaptureSource(std::unique_ptr<ICaptureSource> source)
{
    // The source is owned by this call, so one that fails to start is destroyed before the caller
    // makes its next candidate.
    if (source == nullptr || !source->start())
        return nullptr;
    return source;
}

std::unique_ptr<ICaptureSource> chooseCaptureSource(const CaptureSettings& settings,
                                                    const SharedCaptureTarget& target,
                                                    Clock& clock)
{
    // An explicit Dda, Wgc or Gdi has no fallback: if it does not start, the answer is null.
    switch (settings.captureBackend) {
    case CaptureBackend::Dda:
        logOutput("capturing through Desktop Duplication, as asked");
        return startCaptureSource(
            std::make_unique<DdaSource>(settings.hardwareDirtyRects, target, clock));
    case CaptureBackend::Wgc:
        logOutput("capturing through Windows.Graphics.Capture, as asked");
        return startCaptureSource(std::make_unique<WgcSource>(target, clock));
    case CaptureBackend::Gdi:
        logOutput("capturing through GDI, as asked");
        return startCaptureSource(std::make_unique<GdiSource>(target, clock));
    case CaptureBackend::Idd:
        return chooseVirtualDisplay(settings, target, clock);
    case CaptureBackend::Sck:
    case CaptureBackend::Cgds:
        logError("--capture %s is a macOS backend; this build has no such path",
                 captureBackendName(settings.captureBackend));
        return nullptr;
    case CaptureBackend::Auto:
        break;
    }
    return chooseAutomatically(settings, target, clock);
}

bool pickCaptureOutput(const CaptureTarget& target, RECT& rect, HMONITOR* monitor)
{
    const bool byName = !target.primary && !target.device.empty();
    // The score at which the search may stop. A search by name has to pass over the primary
    // display, because the named one may come after it.
    const Score enough = byName ? kNamed : kPrimary;
    Score best = kNoMatch;
    RECT bestRect{};
    DISPLAY_DEVICEW device{};
    // EnumDisplayDevicesW needs the structure's size in cb before the first call.
    device.cb = sizeof device;
    for (DWORD index = 0; best < enough && EnumDisplayDevicesW(nullptr, index, &device, 0);
         ++index) {
        RECT candidate;
        if (!attachedRect(device, candidate))
            continue;
        Score score = kAnyDisplay;
        // A named target that is not attached never scores kNamed, so the primary display is taken
        // instead, or failing that the first attached one.
        if (byName && WideString(device.DeviceName) == target.device)
            score = kNamed;
        else if ((device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0)
            score = kPrimary;
        // Strictly greater, so the first of several equal displays is kept.
        if (score > best) {
            best = score;
            bestRect = candidate;
        }
    }
    if (best == kNoMatch)
        return false;
    rect = bestRect;
    if (monitor == nullptr)
        return true;
    *monitor = MonitorFromPoint(POINT{rect.left, rect.top}, MONITOR_DEFAULTTONULL);
    // The display's top left corner finds its monitor. Null means that no monitor covers that
    // point any more, for instance after a display change since the enumeration; rect has already
    // been written by then.
    return *monitor != nullptr;
}

bool wgcSupported()
{
    // The answer is the same on every call and thread.
    static const bool supported = probeWgcSupport();
    return supported;
}

} // namespace Vonari
