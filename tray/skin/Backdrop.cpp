/*
 * Picks the material behind the tray's windows from a table of rules and asks the DWM to draw it.
 * resolve() fills one process-wide record with the system's facts, the request and the answer;
 * apply() calls it, sets the window's attributes and frame, and changes the record's answer to
 * solid if the DWM refuses. current() and report() read the same record, and run the rules first
 * if nothing has done so yet.
 */
#include "skin/Backdrop.h"

#include "base/WideString.h"
#include "common/TrayLog.h"
#include "skin/WindowFrame.h"
#include "windows/WindowsBuild.h"

#include <QWindow>

#include <dwmapi.h>
#include <windows.h>
#include <winreg.h>
#include <winuser.h>

namespace Vonari {

namespace {

constexpr char kBackdropCategory[] = "backdrop";

constexpr uint32_t kWindows11 = 22000;
// The first build with DWMWA_SYSTEMBACKDROP_TYPE.
constexpr uint32_t kSystemBackdropBuild = 22621;

constexpr DWORD kImmersiveDarkMode = 20;   // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kSystemBackdropType = 38;  // DWMWA_SYSTEMBACKDROP_TYPE
constexpr DWORD kMicaEffect = 1029;        // DWMWA_MICA_EFFECT, before the backdrop type
constexpr DWORD kNoBackdrop = 1;           // DWMSBT_NONE
constexpr DWORD kMicaBackdrop = 2;         // DWMSBT_MAINWINDOW
constexpr DWORD kAcrylicBackdrop = 3;      // DWMSBT_TRANSIENTWINDOW

// Both belong to the one record in state(): factsRead keeps the system from being asked again, and
// anyResolved tells a decided answer from the defaults the record starts with.
bool factsRead = false;
bool anyResolved = false;

using State = Backdrop::State;

// One row of the decision: the first that applies answers. %1 in a reason is the build.
struct Rule
{
    bool (*applies)(const State&);
    bool asRequested; // the answer is the request itself
    Backdrop::Material answer;
    const char* reason;
};

// The order decides. The last two rows are reached only by Mica or Acrylic, since Solid and
// Vibrancy are answered at the top, and the last row always applies, so a request always gets an
// answer. With every other fact in favour, Acrylic becomes Mica on build 22000 and stays Acrylic
// on 22621.
constexpr Rule kRules[] = {
    {[](const State& s) { return s.requested == Backdrop::Solid; }, false, Backdrop::Solid,
     "nothing was asked for"},
    {[](const State& s) { return s.requested == Backdrop::Vibrancy; }, false, Backdrop::Solid,
     "vibrancy is a macOS material"},
    {[](const State& s) { return s.radius >= 1; }, false, Backdrop::Solid,
     "the surface is rounded by the page rather than by the compositor, which would paint the "
     "material square behind it"},
    {[](const State& s) { return s.highContrast; }, false, Backdrop::Solid,
     "high contrast: the user's own colours replace the material"},
    {[](const State& s) { return !s.composition; }, false, Backdrop::Solid,
     "no DWM composition, so nothing can be drawn behind us"},
    {[](const State& s) { return s.remote; }, false, Backdrop::Solid,
     "remote session: the material would be re-encoded every frame"},
    {[](const State& s) { return !s.transparency; }, false, Backdrop::Solid,
     "transparency effects are off in Settings > Personalisation"},
    {[](const State& s) { return s.build < kWindows11; }, false, Backdrop::Solid,
     "this Windows build is older than 22000, which is before Mica"},
    {[](const State& s) { return s.build < kSystemBackdropBuild; }, false, Backdrop::Mica,
     "build %1 predates DWMWA_SYSTEMBACKDROP_TYPE, so DWMWA_MICA_EFFECT gives Mica whatever was "
     "asked for"},
    {[](const State&) { return true; }, true, Backdrop::Solid,
     "DWMWA_SYSTEMBACKDROP_TYPE on build %1"},
};

// A key or value that cannot be read counts as allowed.
bool transparencyAllowed()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER,
                     W("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                     W("EnableTransparency"), RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status != ERROR_SUCCESS || value != 0;
}

bool highContrastOn()
{
    HIGHCONTRASTW contrast{};
    // The size must be set before the call, which fails without it; a failed call counts as high
    // contrast off.
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void readFacts(State& s)
{
    s.build = windowsBuild();
    BOOL enabled = FALSE;
    // Composition counts as on only if the call succeeds and reports it on; a failure leads to the
    // solid surface.
    s.composition = SUCCEEDED(DwmIsCompositionEnabled(&enabled)) && enabled;
    s.transparency = transparencyAllowed();
    s.remote = GetSystemMetrics(SM_REMOTESESSION) != 0;
    s.highContrast = highContrastOn();
}

HRESULT setAttribute(HWND handle, DWORD attribute, DWORD value)
{
    // DWORD and BOOL are both four bytes, so this one helper serves the on/off attributes as well
    // as the numbered backdrop types.
    return DwmSetWindowAttribute(handle, attribute, &value, sizeof value);
}

// Until the first resolve the record holds the start's request, which asks for nothing.
void resolveOnce()
{
    if (!anyResolved)
        Backdrop::resolve(Backdrop::state().requested, Backdrop::state().radius);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

Backdrop::Material Backdrop::resolve(Material requested, int radius)
{
    State& s = state();
    if (!factsRead) {
        readFacts(s);
        factsRead = true;
    }
    s.requested = requested;
    s.radius = radius;
    anyResolved = true;
    for (const Rule& rule : kRules) {
        if (!rule.applies(s))
            continue;
        s.resolved = rule.asRequested ? requested : rule.answer;
        // A reason without %1 comes through unchanged.
        s.reason = QString::fromLatin1(rule.reason).replace(QStringLiteral("%1"),
                                                            QString::number(s.build));
        break;
    }
    return s.resolved;
}

Backdrop::Material Backdrop::apply(QWindow* window, Material requested, bool dark, int radius)
{
    if (window == nullptr)
        return Solid;
    const Material material = resolve(requested, radius);
    // winId() creates the native window if there is none yet, so apply() may come before the first
    // show.
    const HWND handle = reinterpret_cast<HWND>(window->winId());
    if (handle == nullptr)
        return Solid;
    State& s = state();
    // Set before the material is looked at, so a solid window gets its frame in the dark or light
    // colours too.
    setAttribute(handle, kImmersiveDarkMode, dark ? 1 : 0);
    if (material == Solid) {
        // Older builds do not know this attribute. On the newer ones it takes away a backdrop that
        // an earlier call may have set.
        if (s.build >= kSystemBackdropBuild)
            setAttribute(handle, kSystemBackdropType, kNoBackdrop);
        extendFrame(window, false);
        TrayLog::info(kBackdropCategory) << "solid surface: " << s.reason;
        return Solid;
    }
    extendFrame(window, true);
    // The older attribute is a plain switch, so it gets TRUE whichever material was resolved; the
    // newer one names the material.
    const HRESULT result =
        s.build < kSystemBackdropBuild
            ? setAttribute(handle, kMicaEffect, TRUE)
            : setAttribute(handle, kSystemBackdropType,
                           material == Mica ? kMicaBackdrop : kAcrylicBackdrop);
    if (SUCCEEDED(result)) {
        TrayLog::info(kBackdropCategory) << name(material) << " applied dark=" << flag(dark) << " - "
                                 << s.reason;
        return material;
    }
    TrayLog::warning(kBackdropCategory) << "the DWM refused " << name(material)
                                << " on a build that should support it; using a solid surface";
    // The record follows what is on the window, so current() and report() do not name a material
    // the DWM refused. It holds until the next resolve(), which runs the rules afresh and may name
    // it again.
    s.resolved = Solid;
    s.reason = QStringLiteral("DwmSetWindowAttribute failed");
    extendFrame(window, false);
    return Solid;
}

const Backdrop::State& Backdrop::current()
{
    resolveOnce();
    return state();
}

void Backdrop::report()
{
    resolveOnce();
    const State& s = state();
    TrayLog::section(QStringLiteral("backdrop"));
    TrayLog::info(kBackdropCategory) << "requested=" << name(s.requested) << " resolved="
                             << name(s.resolved) << " radius=" << s.radius << " build=" << s.build
                             << " composition=" << flag(s.composition)
                             << " transparency=" << flag(s.transparency)
                             << " remote=" << flag(s.remote)
                             << " highContrast=" << flag(s.highContrast);
    TrayLog::info(kBackdropCategory) << "reason: " << s.reason;
}

QString Backdrop::name(Material material)
{
    switch (material) {
    case Vibrancy: return QStringLiteral("vibrancy");
    case Mica: return QStringLiteral("mica");
    case Acrylic: return QStringLiteral("acrylic");
    default: return QStringLiteral("solid");
    }
}

bool Backdrop::isTranslucent(Material material)
{
    return material != Solid;
}

Backdrop::State& Backdrop::state()
{
    // Built on the first call, so the construction order of other statics does not matter.
    static State record;
    return record;
}

} // namespace Vonari
