/*
 * Checks the graphics probe with tables of cases: error names, the attempt to make a device, the
 * adapter list, the environment note and the help text. For the device attempt, recordingCreate is
 * passed in as the creation function; it notes its arguments in lastCall, forwards them to
 * D3D11CreateDevice and may then replace the level. A row therefore sets reportedLevel before the
 * call and reads lastCall after it. The simulated Direct3D and displays are shared by the rows, so
 * each loop resets what it uses before setting up its own case.
 */
#include "common/GraphicsProbe.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <d3d11.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>

#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The last three rows lie outside the named set. They fix the form of the fallback: lower case and
// padded to eight digits, so 0x1 becomes 0x00000001. E_FAIL (0x80004005) is deliberately among
// them, as it has no name here.
TEST(GraphicsProbe, HresultNamesTheSevenSdkCodesAndWritesOthersInHexadecimal)
{
    const struct
    {
        // HRESULT is a signed 32-bit type, so the rows convert their constants explicitly; a bare
        // 0x80004001 in these braces would be a narrowing error.
        HRESULT result;
        const char* name;
    } cases[] = {
        {HRESULT(0x80004001), "E_NOTIMPL"},
        {HRESULT(0x8007000E), "E_OUTOFMEMORY"},
        {HRESULT(0x80070057), "E_INVALIDARG"},
        {HRESULT(0x887A0001), "DXGI_ERROR_INVALID_CALL"},
        {HRESULT(0x887A0004), "DXGI_ERROR_UNSUPPORTED"},
        {HRESULT(0x887A0020), "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
        {HRESULT(0x887A0005), "DXGI_ERROR_DEVICE_REMOVED"},
        {HRESULT(0x80004005), "0x80004005"},
        {HRESULT(0x887A0026), "0x887a0026"},
        {HRESULT(0x1), "0x00000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hresultName(c.result).toStdString(), c.name);
}

// What the device test passed to D3D11CreateDevice, and the level the stand-in reports.
struct CreateCall
{
    IDXGIAdapter* adapter = nullptr;
    D3D_DRIVER_TYPE driverType = D3D_DRIVER_TYPE_UNKNOWN;
    HMODULE software = nullptr;
    UINT flags = 0;
    // A copy of the array, since the caller's pointer need not outlive the call.
    std::vector<D3D_FEATURE_LEVEL> levels;
    UINT sdkVersion = 0;
    // For the three output parameters only whether a pointer was given is kept, as the pointers
    // themselves may dangle once the call returns.
    bool wantsDevice = false;
    bool wantsLevel = false;
    bool wantsContext = false;
};
CreateCall lastCall;
// Empty lets the level from D3D11CreateDevice through; a value replaces it, but only when creation
// succeeds.
std::optional<D3D_FEATURE_LEVEL> reportedLevel;

// The machine's D3D11CreateDevice, except that it may report a level Direct3D never hands out
// for the levels asked, as a faulty driver might.
HRESULT WINAPI recordingCreate(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                               HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels,
                               UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                               D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    // Recorded before forwarding, so the arguments can be checked for the rows whose creation
    // fails as well.
    lastCall = {adapter,     driverType,        software,          flags,
                {levels, levels + levelCount}, sdkVersion, device != nullptr,
                level != nullptr, context != nullptr};
    const HRESULT result = D3D11CreateDevice(adapter, driverType, software, flags, levels,
                                             levelCount, sdkVersion, device, level, context);
    // The level pointer is optional in D3D11CreateDevice, hence the null test before writing
    // through it.
    if (SUCCEEDED(result) && reportedLevel && level != nullptr)
        *level = *reportedLevel;
    return result;
}

// A level that is too low is still stored: "TenOne" returns false but leaves 0xa100 in the record.
// When creation itself fails, the record keeps its 0x1234 and the error is the text hresultName
// gives. The level in the message has at least four digits, so 0x910 reads 0x0910.
TEST(GraphicsProbe, DeviceTestAsksForElevenOneThenElevenZeroAndReleasesTheDevice)
{
    const struct
    {
        const char* name;
        HRESULT result; // the driver type's, on the machine
        std::optional<D3D_FEATURE_LEVEL> reported;
        bool up;
        uint32_t level; // stored in the record; it starts at 0x1234
        const char* error;
    } cases[] = {
        {"ElevenOne", S_OK, std::nullopt, true, 0xb100, ""},
        {"ElevenZero", S_OK, D3D_FEATURE_LEVEL_11_0, true, 0xb000, ""},
        {"TenOne", S_OK, D3D_FEATURE_LEVEL_10_1, false, 0xa100, "feature level 0xa100 below 11_0"},
        {"TinyLevelIsPadded", S_OK, D3D_FEATURE_LEVEL(0x910), false, 0x910,
         "feature level 0x0910 below 11_0"},
        {"Removed", DXGI_ERROR_DEVICE_REMOVED, std::nullopt, false, 0x1234,
         "DXGI_ERROR_DEVICE_REMOVED"},
        {"Unnamed", E_FAIL, std::nullopt, false, 0x1234, "0x80004005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset has to come before the row's own result is set, not after it.
        sim::resetDirect3D();
        sim::setDriverTypeResult(D3D_DRIVER_TYPE_WARP, c.result);
        reportedLevel = c.reported;
        GraphicsProbe record;
        // A value that no row reports, so a field left untouched can be told from one that was
        // written.
        record.featureLevel = 0x1234;
        QString error;
        EXPECT_EQ(tryD3D11Device(&recordingCreate, D3D_DRIVER_TYPE_WARP, record, error), c.up);
        EXPECT_EQ(record.featureLevel, c.level);
        EXPECT_EQ(error.toStdString(), c.error);

        // Direct3D accepts an adapter only with the unknown driver type and a software module only
        // with the software type, so for WARP both must be null.
        EXPECT_EQ(lastCall.adapter, nullptr);
        EXPECT_EQ(lastCall.driverType, D3D_DRIVER_TYPE_WARP);
        EXPECT_EQ(lastCall.software, nullptr);
        EXPECT_EQ(lastCall.flags, 0u);
        // The order matters: Direct3D tries the levels from the front and settles on the first it
        // can provide.
        EXPECT_EQ(lastCall.levels,
                  (std::vector{D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}));
        EXPECT_EQ(lastCall.sdkVersion, 7u);
        EXPECT_TRUE(lastCall.wantsDevice);
        EXPECT_TRUE(lastCall.wantsLevel);
        EXPECT_FALSE(lastCall.wantsContext);
        // This holds for the refused levels too, where a device was created and must be released
        // although the answer is false.
        EXPECT_EQ(sim::liveComObjects(), 0u) << "the device is let go at once";
    }
    // The override is a global and would otherwise carry over into later uses of recordingCreate.
    reportedLevel.reset();
}

struct AdapterEntry
{
    const char16_t* name;
    bool attached;
};

// In the long row Beta is dropped as detached, the nameless entry is skipped and the second Alpha
// is a repeat. "alpha" stays because names are compared with regard to case, which gives "Alpha,
// alpha, Gamma" in order of first appearance.
TEST(GraphicsProbe, AdaptersInUseAreListedOnceEachInTheirOrder)
{
    const struct
    {
        const char* name;
        std::vector<AdapterEntry> displays;
        const char* expected;
    } cases[] = {
        {"None", {}, ""},
        {"One", {{u"Alpha", true}}, "Alpha"},
        {"RepeatedDetachedAndNameless",
         {{u"Alpha", true},
          {u"Beta", false},
          {u"", true},
          {u"Alpha", true},
          {u"alpha", true},
          {u"Gamma", true}},
         "Alpha, alpha, Gamma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::resetDisplays();
        for (const AdapterEntry& entry : c.displays) {
            sim::Display display;
            display.adapterString = entry.name;
            display.attached = entry.attached;
            sim::addDisplay(display);
        }
        EXPECT_EQ(listDisplayAdapters().toStdString(), c.expected);
    }
}

// The order of precedence is QSG_RHI_BACKEND, QT_QUICK_BACKEND, QSG_RHI_PREFER_SOFTWARE_RENDERER.
// An empty variable is passed over like an unset one, and only one is reported even when all are
// set.
TEST(GraphicsProbe, EnvironmentNoteIsTheFirstVariableThatHoldsSomething)
{
    using Value = std::optional<std::string>;
    const struct
    {
        const char* name;
        Value rhiBackend;
        Value quickBackend;
        Value preferSoftware;
        const char* expected;
    } cases[] = {
        {"NoneSet", std::nullopt, std::nullopt, std::nullopt, ""},
        {"AllEmpty", "", "", "", ""},
        {"AllSet", "vulkan", "software", "1", "QSG_RHI_BACKEND=vulkan"},
        {"FirstEmpty", "", "software", "1", "QT_QUICK_BACKEND=software"},
        {"OnlyTheLast", std::nullopt, std::nullopt, "1", "QSG_RHI_PREFER_SOFTWARE_RENDERER=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These need names: a temporary would end with its own statement, before the note is read.
        const ScopedVariable rhi("QSG_RHI_BACKEND", c.rhiBackend);
        const ScopedVariable quick("QT_QUICK_BACKEND", c.quickBackend);
        const ScopedVariable prefer("QSG_RHI_PREFER_SOFTWARE_RENDERER", c.preferSoftware);
        EXPECT_EQ(graphicsEnvironmentNote().toStdString(), c.expected);
    }
}

// Spaces and line ends count as well, so any change to the help text has to be made here too.
TEST(GraphicsProbe, HelpTextIsExact)
{
    EXPECT_EQ(graphicsHelp().toStdString(),
              "  --gfx=MODE         auto (default), hardware, warp or raster; forces the\n"
              "                     scene-graph path so all three can be tested anywhere\n");
}

} // namespace
} // namespace Vonari
