/*
 * Runs Windows module and temporary-folder calls against a simulated machine on a Unix-like host.
 * The Modules tests arrange a shared module table through the sim functions, then check what the
 * Windows calls answer and which last error they leave. That table outlives a single test, so the
 * fixture resets it after each one. The by-address test looks instead at the process's real C
 * library, and the TemporaryFolder tests work through environment variables, which their fixture
 * saves, clears and restores.
 */
#include <errhandlingapi.h>
#include <fileapi.h>
#include <libloaderapi.h>
#include <shellscalingapi.h>
#include <sim/Modules.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

class Modules : public testing::Test
{
protected:
    // Runs even after a failed ASSERT has cut a test short, so a half-changed table does not reach
    // the next test.
    void TearDown() override { sim::resetModules(); }
};

TEST_F(Modules, EachLoadSearchesOnlyItsPlacesAndALoadedModuleStaysLoaded)
{
    // Registered in one letter case and looked up in others, since module names compare without
    // regard to case. SearchPath hides it from the System32-only load below but not from plain
    // LoadLibraryW.
    sim::setModule(u"Extra.DLL", sim::ModulePlace::SearchPath, {"SetProcessDPIAware"});
    EXPECT_EQ(GetModuleHandleW(u"extra.dll"), nullptr);
    EXPECT_EQ(LoadLibraryExW(u"extra.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    const HMODULE loaded = LoadLibraryW(u"EXTRA.dll");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"extra.dll"), loaded);
    EXPECT_NE(GetProcAddress(loaded, "SetProcessDPIAware"), nullptr);
    EXPECT_EQ(GetProcAddress(loaded, "SetProcessDpiAwareness"), nullptr);

    EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), nullptr); // in the system folder, not loaded
    EXPECT_NE(LoadLibraryExW(u"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(LoadLibraryW(u"nowhere.dll"), nullptr);

    // The handle variable keeps its non-null value, but lookups through it fail once its module is
    // gone.
    sim::removeModule(u"extra.dll");
    EXPECT_EQ(GetProcAddress(loaded, "SetProcessDPIAware"), nullptr);
}

// The same function type in and out, so that an export compares with the stand-in's own.
template <typename Function>
Function found(HMODULE module, const char* name)
{
    // Going through void (*)() keeps compilers from warning about a cast between unlike function
    // types. The address itself is unchanged, so the result can be compared with &Function.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST_F(Modules, TheDefaultTableIsWhatTheStandInsRegister)
{
    const HMODULE user32 = GetModuleHandleW(u"USER32");
    ASSERT_NE(user32, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"user32.dll"), user32);
    EXPECT_EQ(found<decltype(&SetProcessDpiAwarenessContext)>(user32,
                                                              "SetProcessDpiAwarenessContext"),
              &SetProcessDpiAwarenessContext);
    EXPECT_EQ(found<decltype(&SetProcessDPIAware)>(user32, "SetProcessDPIAware"),
              &SetProcessDPIAware);
    // Unlike user32, shcore is not loaded at the start, so GetModuleHandleW would give null here.
    const HMODULE shcore = LoadLibraryExW(u"ShCore", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    EXPECT_EQ(found<decltype(&SetProcessDpiAwareness)>(shcore, "SetProcessDpiAwareness"),
              &SetProcessDpiAwareness);
    EXPECT_EQ(found<decltype(&GetDpiForMonitor)>(shcore, "GetDpiForMonitor"), &GetDpiForMonitor);
    // Known to the table, missing from the machine until a test puts it there.
    EXPECT_EQ(LoadLibraryW(u"cfgmgr32"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

TEST_F(Modules, MissingModulesAndFunctionsFailWithTheirErrors)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing. It returns true when the
        // call failed as expected, and the error that call set must still be the last one on
        // return.
        bool (*fails)(); // arranges the machine and makes the call
        DWORD error;
    };
    const Case cases[] = {
        {"removed module",
         [] {
             sim::removeModule(u"SHCORE.DLL");
             return LoadLibraryW(u"shcore.dll") == nullptr;
         },
         ERROR_MOD_NOT_FOUND},
        {"handle of a removed module",
         [] {
             // Taken before the removal; afterwards the lookup would give null, and the case would
             // no longer test a stale handle.
             const HMODULE user32 = GetModuleHandleW(u"user32.dll");
             sim::removeModule(u"user32");
             return GetProcAddress(user32, "SetProcessDPIAware") == nullptr;
         },
         ERROR_MOD_NOT_FOUND},
        {"removed function",
         [] {
             sim::removeExport(u"User32.dll", "SetProcessDPIAware");
             const HMODULE user32 = GetModuleHandleW(u"user32.dll");
             // The failing lookup runs first and the successful one second, so the error checked
             // later also shows that a success leaves the last error alone.
             return GetProcAddress(user32, "SetProcessDPIAware") == nullptr &&
                    GetProcAddress(user32, "SetProcessDpiAwarenessContext") != nullptr;
         },
         ERROR_PROC_NOT_FOUND},
        {"function of another module",
         [] { return GetProcAddress(GetModuleHandleW(u"user32"), "SetProcessDpiAwareness") ==
                     nullptr; },
         ERROR_PROC_NOT_FOUND},
        {"by ordinal",
         [] {
             // GetProcAddress accepts a small number in place of the name pointer. The value 1
             // points to no string and must not be read as one.
             const auto ordinal = reinterpret_cast<LPCSTR>(uintptr_t(1));
             return GetProcAddress(GetModuleHandleW(u"user32"), ordinal) == nullptr;
         },
         ERROR_PROC_NOT_FOUND},
        {"unknown search flags",
         [] { return LoadLibraryExW(u"shcore.dll", nullptr, 0) == nullptr; },
         ERROR_INVALID_PARAMETER},
        {"not loaded",
         [] { return GetModuleHandleW(u"shcore.dll") == nullptr; }, ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that an error left by an earlier call cannot satisfy the check below.
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(c.fails());
        EXPECT_EQ(GetLastError(), c.error);
        // TearDown comes only after the whole loop. Without this reset, the case that removes
        // user32 would leave the next one with no module to remove a function from.
        sim::resetModules();
    }
}

TEST_F(Modules, EachLoadTakesAReferenceAndTheLastFreeUnloads)
{
    // The two loads bring the count to 2 and the handle lookup leaves it there. The first free
    // drops it to 1 with the module still loaded, the second to 0, which unloads it.
    const HMODULE first = LoadLibraryW(u"shcore.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadLibraryExW(u"SHCORE", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), first);
    EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), first);
    EXPECT_EQ(sim::loadCount(u"shcore"), 2u) << "GetModuleHandleW takes no reference";

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(sim::loadCount(u"shcore.dll"), 0u);
    EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), nullptr) << "back in the system folder";
    EXPECT_EQ(GetProcAddress(first, "SetProcessDpiAwareness"), nullptr);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(u"shcore.dll"), first) << "a module keeps its handle";
    EXPECT_EQ(sim::loadCount(u"shcore.dll"), 1u);

    // A module the process started with stays loaded however often it is freed.
    const HMODULE user32 = LoadLibraryW(u"user32.dll");
    // A count of 0 does not mean unloaded: user32 starts loaded at 0, goes to 1 here, and the
    // second free below succeeds with the count staying at 0. An unknown name also answers 0.
    EXPECT_EQ(sim::loadCount(u"user32.dll"), 1u);
    EXPECT_TRUE(FreeLibrary(user32));
    EXPECT_TRUE(FreeLibrary(user32));
    EXPECT_EQ(GetModuleHandleW(u"user32.dll"), user32);
    EXPECT_EQ(sim::loadCount(u"user32.dll"), 0u);
    EXPECT_EQ(sim::loadCount(u"nowhere.dll"), 0u);
}

TEST_F(Modules, ResetPutsTheTableBack)
{
    // One change of each kind: a load, a removed module, a removed export and an added module. The
    // handle is kept to show that it survives the reset.
    const HMODULE shcore = LoadLibraryW(u"shcore.dll");
    sim::removeModule(u"user32.dll");
    sim::removeExport(u"shcore.dll", "SetProcessDpiAwareness");
    sim::setModule(u"cfgmgr32.dll", sim::ModulePlace::Loaded, {"CM_Register_Notification"});

    sim::resetModules();
    EXPECT_NE(GetProcAddress(GetModuleHandleW(u"user32.dll"), "SetProcessDPIAware"), nullptr);
    EXPECT_EQ(sim::loadCount(u"shcore.dll"), 0u);
    EXPECT_EQ(GetModuleHandleW(u"shcore.dll"), nullptr);
    EXPECT_EQ(LoadLibraryW(u"shcore.dll"), shcore);
    EXPECT_NE(GetProcAddress(shcore, "SetProcessDpiAwareness"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"cfgmgr32.dll"), nullptr);
}

TEST_F(Modules, CodeOfThisProcessIsFoundByAddressWithItsPath)
{
    HMODULE module = nullptr;
    constexpr DWORD kByAddress =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // With the from-address flag the second argument is an address inside a module, not a name,
    // hence the cast. The other flag takes no reference, so nothing has to be freed.
    ASSERT_TRUE(GetModuleHandleExW(kByAddress, reinterpret_cast<LPCWSTR>(&std::getenv), &module));
    char path[4096];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    ASSERT_GT(length, 0u);
    const std::string full(path, length);
    EXPECT_EQ(full[0], '/');
    EXPECT_NE(full.find("libc.so"), std::string::npos);
    // A path that does not fit is cut to the buffer with its null, and the call says so by
    // answering the buffer's size, not the length it copied.
    for (const DWORD size : {DWORD(4), length}) {
        // With size equal to length the path is just one character too long, because the null
        // needs a place too.
        SCOPED_TRACE(size);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameA(module, path, size), size);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(std::string(path), full.substr(0, size - 1));
    }
    SetLastError(ERROR_SUCCESS);
    // The smallest buffer that fits. The answer now excludes the null, and the last error stays as
    // it was set.
    EXPECT_EQ(GetModuleFileNameA(module, path, length + 1), length);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::string(path), full);

    const auto nowhere = reinterpret_cast<LPCWSTR>(uintptr_t(0x10));
    // The variable still holds the C library's handle, so the null checked next must have been
    // written by the failing call.
    EXPECT_FALSE(GetModuleHandleExW(kByAddress, nowhere, &module));
    EXPECT_EQ(module, nullptr);
}

class TemporaryFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // Copied before unsetenv, which may invalidate the pointer from getenv. nullopt keeps
            // an unset variable apart from one set to an empty string, so TearDown can restore
            // either.
            saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }

    void TearDown() override
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            // Entries pair with kNames by position, so both loops must walk the array in the same
            // order.
            if (saved[i])
                setenv(kNames[i], saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

    static std::u16string folder()
    {
        WCHAR buffer[260];
        const DWORD length = GetTempPathW(260, buffer);
        return std::u16string(buffer, length);
    }

    static constexpr const char* kNames[] = {"TMP", "TEMP", "TMPDIR"};
    std::vector<std::optional<std::string>> saved;
};

TEST_F(TemporaryFolder, ComesFromTheFirstVariableSetAndEndsInASeparator)
{
    // Variables are set from the weakest to the strongest, so each new one must win over those
    // already set: TMPDIR, then TEMP, then TMP. With none set the answer is /tmp/.
    EXPECT_EQ(folder(), u"/tmp/");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(folder(), u"/var/tmp/");
    // The UTF-8 bytes C3 A9 become the single unit U+00E9, and the separator already at the end is
    // not doubled.
    setenv("TEMP", "/t\xc3\xa9mp/", 1);
    EXPECT_EQ(folder(), u"/t\u00e9mp/");
    setenv("TMP", "/x", 1);
    EXPECT_EQ(folder(), u"/x/");

    // The answer /x/ needs three characters and a null, so three places are one too few. Unlike
    // GetModuleFileNameA, the call reports the size needed and does not write a cut path.
    WCHAR small[3] = {u'?', u'?', u'?'};
    EXPECT_EQ(GetTempPathW(3, small), 4u) << "the length with the null";
    EXPECT_EQ(small[0], u'?');
    EXPECT_EQ(GetTempPathW(4, small), 3u);
}

} // namespace
} // namespace Vonari
