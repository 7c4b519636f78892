#include <fileapi.h>
#include <libloaderapi.h>
#include <sim/Modules.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace Vonari {
namespace {

class Modules : public testing::Test
{
protected:
    void TearDown() override { sim::resetModules(); }
};

TEST_F(Modules, EachLoadSearchesOnlyItsPlacesAndALoadedModuleStaysLoaded)
{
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
    EXPECT_EQ(LoadLibraryW(u"dbghelp.dll"), nullptr);

    sim::removeModule(u"extra.dll");
    EXPECT_EQ(GetProcAddress(loaded, "SetProcessDPIAware"), nullptr);
}

TEST_F(Modules, CodeOfThisProcessIsFoundByAddressWithItsPath)
{
    HMODULE module = nullptr;
    constexpr DWORD kByAddress =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    ASSERT_TRUE(GetModuleHandleExW(kByAddress, reinterpret_cast<LPCWSTR>(&std::getenv), &module));
    char path[4096];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(path[0], '/');
    EXPECT_NE(std::string(path, length).find("libc.so"), std::string::npos);
    // Truncated with its null.
    EXPECT_EQ(GetModuleFileNameA(module, path, 4), 3u);
    EXPECT_EQ(std::string(path), std::string("/").append(path + 1, 2));

    const auto nowhere = reinterpret_cast<LPCWSTR>(uintptr_t(0x10));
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
            saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }

    void TearDown() override
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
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
    EXPECT_EQ(folder(), u"/tmp/");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(folder(), u"/var/tmp/");
    setenv("TEMP", "/t\xc3\xa9mp/", 1);
    EXPECT_EQ(folder(), u"/t\u00e9mp/");
    setenv("TMP", "/x", 1);
    EXPECT_EQ(folder(), u"/x/");

    WCHAR small[3] = {u'?', u'?', u'?'};
    EXPECT_EQ(GetTempPathW(3, small), 4u) << "the length with the null";
    EXPECT_EQ(small[0], u'?');
    EXPECT_EQ(GetTempPathW(4, small), 3u);
}

} // namespace
} // namespace Vonari
