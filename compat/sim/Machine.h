#pragma once

// The simulated machine under the Windows calls, as tests set it up and inspect it.
//
// The test binaries' listener resets the machine after every test and fails a test that left
// handles or windows open (tests/support/TestMain.cpp).

#include <minwindef.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Environment variables a test run sets, and its subprocesses inherit: the clock's factor, and
// the folder named objects live in. Without them the factor is 1 and the folder is this user's
// fixed one ($XDG_RUNTIME_DIR/vonari-objects, else /tmp/vonari-objects-<uid>).
inline constexpr char kClockFactorVariable[] = "VONARI_SIM_CLOCK_FACTOR";
inline constexpr char kNamespaceVariable[] = "VONARI_SIM_NAMESPACE";
// Failures a process starts with, and a reset arms again, as failEvery arms them: "name=error"
// pairs separated by commas, such as "SetupCopyOEMInfW=5", each error a decimal DWORD.
inline constexpr char kFailingVariable[] = "VONARI_SIM_FAILING";
// The desktop window manager's composition a process starts with, and a reset restores: "0" off,
// "1" on (sim/DesktopComposition.h). Unset, it is on.
inline constexpr char kCompositionVariable[] = "VONARI_SIM_COMPOSITION";
// A process whose environment gives kFailingVariable or kCompositionVariable a value it cannot
// read ends with this code and one line on standard error, where it first reads it: running on as
// if unset would pass for the run the test meant. A one-shot command's own failure is 1.
inline constexpr int kRefusedSettingExitCode = 125;

// Puts the machine back as the process found it: every started device of the driver host removed,
// then every handle closed (and so this process's hold on named objects released), only the
// failures it started with armed, the desktop composition it started with, the clock's factor
// and the namespace root those of the environment the process started with, and each other
// stand-in's own state (modules, DPI awareness, device notifications, registry,
// device information sets, device tree, driver store, multimedia timer, Windows version, debug
// help, event log, displays, console, debugger, Direct3D, input, clipboard, windows and message
// queues, calendar, remote session, power plans, local memory, cursors,
// GDI, system parameters, window positions and windows' composition calls, the taskbar, the
// foreground window, the shell, the process table, the known folders, the system colours, the
// lid and the power notifications) at
// its defaults. A driver whose entry has run stays entered.
void reset();

// The function (named as Windows names it) fails its next call, or the one `nth` calls from
// now (1 is the next), returning what it returns on failure, with `error` as its last error or,
// for a call that returns its error (a status, an HRESULT), as that result; a driver
// framework call turns a system error into the failure status 0xC007xxxx and returns a status
// as it is. A name the
// stand-in cannot fail throws std::invalid_argument.
void failNext(std::string_view function, DWORD error, unsigned nth = 1);
// Every call fails until reset.
void failEvery(std::string_view function, DWORD error);
// The function's armed failure, once or every time, is dropped: its calls run again.
void failNoMore(std::string_view function);
// The functions failNext knows.
std::vector<std::string_view> failableFunctions();

struct OpenHandle
{
    HANDLE handle;
    std::string kind;    // "event", "thread", "file"
    std::u16string name; // as created or opened; empty for unnamed objects
};
std::vector<OpenHandle> openHandles();

// Simulated time runs this many times faster than real time, from now on, for every thread;
// subprocesses started later inherit it. The clock never runs backwards.
void setClockFactor(double factor);
double clockFactor();

// Named objects live under this folder from now on, for this process and the subprocesses it
// starts later; it must not hold named objects of this process at the time.
void setNamespaceRoot(std::string folder);
std::string namespaceRoot();

} // namespace sim
