/*
 * Drives the window calls and then compares what they answer with what the simulated machine has
 * noted down. Tests on the fixture get a fresh window created by the ordinary calls; the host
 * window tests adopt a handle made elsewhere and must drop it or reset the machine. Failures are
 * injected with sim::failNext, which names a function and the error its next call gives. After a
 * failure or a refusal the tests read the state again, to show that nothing was changed or
 * recorded.
 */
#include "base/WideString.h"
#include "support/CompositionWords.h"

#include <dwmapi.h>
#include <sim/HostWindows.h>
#include <sim/Machine.h>
#include <sim/SystemParameters.h>
#include <sim/WindowComposition.h>
#include <sim/WindowPositions.h>
#include <sim/Windows.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A window's style, properties and position changes, what it asked of the desktop window
// manager, the windows Qt makes, and the settings SystemParametersInfoW reads, as the stand-ins
// model them.

namespace Vonari {
namespace {

const WCHAR kClass[] = W("FramedWindow");
constexpr LONG_PTR kCreatedStyle = WS_POPUP | WS_SYSMENU;
// A handle no window ever had: the machine's own count up in steps of two from 0x10000.
const HWND kNoWindow = reinterpret_cast<HWND>(uintptr_t(0x10001));
const HWND kHostHandle = reinterpret_cast<HWND>(uintptr_t(0x2400007));

// Properties are only stored and given back here, so small numbers can stand for handles.
HANDLE asHandle(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

// Passes the value as a DWORD, the four-byte size the attribute call accepts.
HRESULT setAttribute(HWND window, DWORD attribute, DWORD value)
{
    return DwmSetWindowAttribute(window, attribute, &value, sizeof value);
}

// Gives each test its own popup window. The constructor uses EXPECT because the fatal ASSERT
// macros cannot be used in one, so a test body still runs if creation failed. A test that destroys
// the window itself sets the member to null, which keeps the destructor from using the old handle
// again.
class WindowFrameCalls : public testing::Test
{
protected:
    WindowFrameCalls()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kClass;
        EXPECT_NE(RegisterClassW(&windowClass), 0);
        window = CreateWindowExW(0, kClass, W("framed"), DWORD(kCreatedStyle), 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
    }
    ~WindowFrameCalls() override { DestroyWindow(window); }

    HWND window = nullptr;
};

TEST_F(WindowFrameCalls, StyleIsTheCreatedOneUntilSet)
{
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), kCreatedStyle);
    // Setting answers with the style that was there before, not with the new one.
    EXPECT_EQ(SetWindowLongPtrW(window, GWL_STYLE, WS_CAPTION | WS_THICKFRAME), kCreatedStyle);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), WS_CAPTION | WS_THICKFRAME);

    sim::failNext("SetWindowLongPtrW", ERROR_ACCESS_DENIED);
    // Zero is the failure answer here, so the last error has to tell what went wrong.
    EXPECT_EQ(SetWindowLongPtrW(window, GWL_STYLE, WS_BORDER), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    sim::failNext("GetWindowLongPtrW", ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), 0);
    // The injected failure is used up by one call, so this read succeeds. It also shows that the
    // refused WS_BORDER never reached the window.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), WS_CAPTION | WS_THICKFRAME);
}

TEST_F(WindowFrameCalls, PropertiesAreKeptByNameUntilRemoved)
{
    const WCHAR* const name = W("Mark");
    EXPECT_EQ(GetPropW(window, name), nullptr);
    EXPECT_TRUE(SetPropW(window, name, asHandle(1)));
    // Setting a name again replaces its value, so 2 is what is read and removed below.
    EXPECT_TRUE(SetPropW(window, name, asHandle(2)));
    EXPECT_TRUE(SetPropW(window, W("Other"), asHandle(5)));
    EXPECT_EQ(GetPropW(window, name), asHandle(2));
    EXPECT_EQ(RemovePropW(window, name), asHandle(2));
    EXPECT_EQ(GetPropW(window, name), nullptr);
    // The removal above answered with the value; a second one finds nothing and answers null.
    EXPECT_EQ(RemovePropW(window, name), nullptr);
    EXPECT_EQ(GetPropW(window, W("Other")), asHandle(5));

    EXPECT_FALSE(SetPropW(window, nullptr, asHandle(1)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // Pairs the name to fail with a call that would otherwise succeed. The lambdas capture
    // nothing, so they convert to plain function pointers, and each turns its own kind of answer
    // into a bool.
    struct Failure
    {
        const char* function;
        bool (*call)(HWND);
    };
    const Failure failures[] = {
        {"SetPropW", [](HWND w) { return SetPropW(w, W("Mark"), asHandle(3)) != FALSE; }},
        {"GetPropW", [](HWND w) { return GetPropW(w, W("Other")) != nullptr; }},
        {"RemovePropW", [](HWND w) { return RemovePropW(w, W("Other")) != nullptr; }},
    };
    for (const Failure& failure : failures) {
        sim::failNext(failure.function, ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_FALSE(failure.call(window)) << failure.function;
    }
    // The failed calls changed nothing.
    EXPECT_EQ(GetPropW(window, name), nullptr);
    // Still 5, so the failed removal did not take it away.
    EXPECT_EQ(GetPropW(window, W("Other")), asHandle(5));
}

TEST_F(WindowFrameCalls, PositionChangesAreKeptAsMade)
{
    // Three calls are made and the middle one fails, so two positions are expected, in call order.
    EXPECT_TRUE(SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED));
    sim::failNext("SetWindowPos", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetWindowPos(window, HWND_TOPMOST, 1, 2, 3, 4, SWP_NOACTIVATE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetWindowPos(window, HWND_TOPMOST, 5, 6, 7, 8, SWP_NOACTIVATE));

    const std::vector<sim::WindowPosition> positions = sim::windowPositions(window);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].insertAfter, nullptr);
    EXPECT_EQ(positions[0].flags, UINT(SWP_NOSIZE | SWP_FRAMECHANGED));
    EXPECT_EQ(positions[1].insertAfter, HWND_TOPMOST);
    // The numbers of the later call, not the 1, 2, 3, 4 of the refused one.
    EXPECT_EQ((std::vector{positions[1].x, positions[1].y, positions[1].cx, positions[1].cy}),
              (std::vector{5, 6, 7, 8}));
    EXPECT_EQ(positions[1].flags, UINT(SWP_NOACTIVATE));
}

TEST_F(WindowFrameCalls, CompositionCallsAreKeptInOrderAndRefusalsLeftOut)
{
    // Negative margins ask for the frame to cover the whole client area; they must be kept as
    // given, not clamped to zero.
    const MARGINS sheet{-1, -1, -1, -1};
    const MARGINS edges{1, 2, 3, 4};
    EXPECT_EQ(setAttribute(window, 20, 1), S_OK);
    EXPECT_EQ(DwmExtendFrameIntoClientArea(window, &sheet), S_OK);
    EXPECT_EQ(setAttribute(window, 38, 3), S_OK);

    // Only 32-bit values are taken.
    const ULONG64 wide = 1;
    EXPECT_EQ(DwmSetWindowAttribute(window, 33, &wide, sizeof wide), E_INVALIDARG);
    EXPECT_EQ(DwmSetWindowAttribute(window, 33, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(DwmExtendFrameIntoClientArea(window, nullptr), E_INVALIDARG);

    // A system error comes back wrapped as an HRESULT, since this call does not report through the
    // last error.
    sim::failNext("DwmSetWindowAttribute", ERROR_GEN_FAILURE);
    EXPECT_EQ(setAttribute(window, 1029, 1), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    // E_FAIL is already an HRESULT with its top bit set, and such a value passes through the
    // conversion unchanged.
    sim::failNext("DwmExtendFrameIntoClientArea", DWORD(E_FAIL));
    EXPECT_EQ(DwmExtendFrameIntoClientArea(window, &edges), E_FAIL);
    EXPECT_EQ(DwmExtendFrameIntoClientArea(window, &edges), S_OK);

    // Of the nine calls above, three had bad arguments and two were made to fail, which leaves
    // these four. The margins 1,2,3,4 appear once although they were passed twice.
    EXPECT_EQ(compositionWords(window),
              (std::vector<std::string>{"20=1", "margins -1,-1,-1,-1", "38=3", "margins 1,2,3,4"}));
}

TEST_F(WindowFrameCalls, HandleThatIsNoWindowIsRefused)
{
    const MARGINS edges{1, 1, 1, 1};
    // Null and a number that was never given out must be refused alike.
    for (const HWND stray : {HWND(nullptr), kNoWindow}) {
        EXPECT_EQ(GetWindowLongPtrW(stray, GWL_STYLE), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(SetPropW(stray, W("Mark"), asHandle(1)));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(GetPropW(stray, W("Mark")), nullptr);
        EXPECT_FALSE(SetWindowPos(stray, nullptr, 0, 0, 0, 0, SWP_NOSIZE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        // The composition calls answer E_HANDLE directly, where the window calls set
        // ERROR_INVALID_WINDOW_HANDLE.
        EXPECT_EQ(setAttribute(stray, 20, 0), E_HANDLE);
        EXPECT_EQ(DwmExtendFrameIntoClientArea(stray, &edges), E_HANDLE);
        // Asking about a stray handle gives an empty list, and the refused calls above left no
        // entry under it.
        EXPECT_TRUE(sim::windowPositions(stray).empty());
        EXPECT_TRUE(sim::compositionCalls(stray).empty());
    }

    // A destroyed window is no window either, and its properties went with it.
    ASSERT_TRUE(SetPropW(window, W("Mark"), asHandle(1)));
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(GetPropW(window, W("Mark")), nullptr);
    EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE));
    EXPECT_EQ(setAttribute(window, 20, 0), E_HANDLE);
    window = nullptr;
}

TEST(HostWindows, AdoptedHandleIsAWindowUntilDropped)
{
    ASSERT_TRUE(sim::adoptHostWindow(kHostHandle, sim::kQtFramelessStyle));
    // A handle can be adopted once at a time, and null not at all.
    EXPECT_FALSE(sim::adoptHostWindow(kHostHandle, 0));
    EXPECT_FALSE(sim::adoptHostWindow(nullptr, 0));
    EXPECT_TRUE(IsWindow(kHostHandle));
    // Still the style of the first adoption; the refused one with style 0 did not overwrite it.
    EXPECT_EQ(GetWindowLongPtrW(kHostHandle, GWL_STYLE),
              WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    EXPECT_TRUE(SetPropW(kHostHandle, W("Mark"), asHandle(1)));
    EXPECT_EQ(setAttribute(kHostHandle, 33, 2), S_OK);
    const std::vector<sim::OpenWindow> open = sim::openWindows();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].window, kHostHandle);
    // The window counts as belonging to the thread that adopted it.
    EXPECT_EQ(open[0].thread, GetCurrentThreadId());

    sim::dropHostWindow(kHostHandle);
    // Dropping a handle that is already gone does no harm.
    sim::dropHostWindow(kHostHandle);
    EXPECT_FALSE(IsWindow(kHostHandle));
    EXPECT_EQ(GetPropW(kHostHandle, W("Mark")), nullptr);
    EXPECT_EQ(setAttribute(kHostHandle, 33, 2), E_HANDLE);
    // Adopted again, as a window X reuses the number of is, it starts afresh.
    ASSERT_TRUE(sim::adoptHostWindow(kHostHandle, sim::kQtFramelessStyle));
    EXPECT_EQ(GetPropW(kHostHandle, W("Mark")), nullptr);
    // The next test adopts the same handle, which would be refused if it were still held here.
    sim::dropHostWindow(kHostHandle);
}

TEST(HostWindows, ResetForgetsPositionsAndCompositionCalls)
{
    ASSERT_TRUE(sim::adoptHostWindow(kHostHandle, sim::kQtFramelessStyle));
    ASSERT_TRUE(SetWindowPos(kHostHandle, nullptr, 0, 0, 0, 0, SWP_NOSIZE));
    ASSERT_EQ(setAttribute(kHostHandle, 3, 1), S_OK);
    // Takes the place of dropHostWindow: the reset drops the adopted window together with its
    // records.
    sim::reset();
    EXPECT_FALSE(IsWindow(kHostHandle));
    EXPECT_TRUE(sim::windowPositions(kHostHandle).empty());
    EXPECT_TRUE(sim::compositionCalls(kHostHandle).empty());
}

TEST(SystemParameters, HighContrastAndDropShadowReadAsSet)
{
    struct Case
    {
        bool highContrast;
        bool dropShadow;
    };
    // The two settings are opposite in each case, so reading one in place of the other would show,
    // and each is seen both on and off.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        sim::setHighContrast(c.highContrast);
        sim::setDropShadow(c.dropShadow);
        HIGHCONTRASTW contrast{};
        contrast.cbSize = sizeof contrast;
        // Starts as a real pointer, so the null check below proves that the call wrote the field.
        // The cast only satisfies the field's type.
        contrast.lpszDefaultScheme = const_cast<WCHAR*>(kClass);
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0));
        EXPECT_EQ(contrast.dwFlags,
                  DWORD(HCF_AVAILABLE | (c.highContrast ? HCF_HIGHCONTRASTON : 0)));
        EXPECT_EQ(contrast.lpszDefaultScheme, nullptr);
        // Neither TRUE nor FALSE, so a call that succeeds without writing the value is caught.
        BOOL shadow = 7;
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0));
        EXPECT_EQ(shadow, c.dropShadow ? TRUE : FALSE);
    }
    // The last case left drop shadows off, so the reset has to turn them back on; starting from
    // FALSE shows that the call wrote the answer.
    sim::reset();
    BOOL shadow = FALSE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0));
    EXPECT_TRUE(shadow) << "windows cast shadows after the reset";
}

TEST(SystemParameters, RecordSizeActionAndFailuresAreChecked)
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast - 8; // the 32-bit record's size
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, contrast.cbSize, &contrast, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Without a place to write the answer the call must fail, not crash.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETDROPSHADOW, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    BOOL value = FALSE;
    // An action the machine does not model is told apart from a wrong argument by its own error
    // code.
    EXPECT_FALSE(SystemParametersInfoW(0x0001 /* SPI_GETBEEP */, 0, &value, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    sim::failNext("SystemParametersInfoW", ERROR_ACCESS_DENIED);
    // The arguments are valid, so only the injected failure can make this call fail.
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &value, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

// Through void (*)(), which converts to and from any function type without a warning.
template <typename Function>
void (*untyped(Function function))()
{
    return reinterpret_cast<void (*)()>(function);
}

TEST(WindowComposition, CallsAreExportsOfDwmapi)
{
    // The function pointers taken from the library must equal the ones this program links to, so
    // that code looking them up at run time reaches the same functions. Both sides go through
    // untyped because GetProcAddress returns a general pointer type that cannot be compared with
    // theirs directly.
    const HMODULE dwmapi = LoadLibraryExW(u"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(dwmapi, nullptr);
    EXPECT_EQ(untyped(GetProcAddress(dwmapi, "DwmSetWindowAttribute")),
              untyped(&DwmSetWindowAttribute));
    EXPECT_EQ(untyped(GetProcAddress(dwmapi, "DwmExtendFrameIntoClientArea")),
              untyped(&DwmExtendFrameIntoClientArea));
    // Balances the load above.
    EXPECT_TRUE(FreeLibrary(dwmapi));
}

} // namespace
} // namespace Vonari
