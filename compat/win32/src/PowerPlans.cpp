// powrprof.dll's power plans, kept in one file under the namespace root that every call reads
// and rewrites under an exclusive lock on it, so processes of one test run take turns.

#include "Exports.h"
#include "Failures.h"
#include "LocalMemory.h"
#include "NamedObjects.h"

#include <powrprof.h>
#include <sim/PowerPlans.h>
#include <winerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Answers the power plan calls from a small text file, with no plans held in memory between calls.
// Except for the reset, each operation goes through withPlans, which locks the file, parses it
// into Plans, runs a callback and writes the text back only if the callback reports a change. The
// AC and DC calls share readIndex and writeIndex and differ in the member pointer they pass. The
// functions in sim arrange and inspect the same file for tests, and resetPowerPlans empties it,
// which the parser takes as the default plans.
const compat::ModuleExports powrprof(
    u"powrprof.dll", sim::ModulePlace::SystemFolder,
    {
        {"PowerGetActiveScheme", compat::exported(&PowerGetActiveScheme)},
        {"PowerReadACValueIndex", compat::exported(&PowerReadACValueIndex)},
        {"PowerReadDCValueIndex", compat::exported(&PowerReadDCValueIndex)},
        {"PowerSetActiveScheme", compat::exported(&PowerSetActiveScheme)},
        {"PowerWriteACValueIndex", compat::exported(&PowerWriteACValueIndex)},
        {"PowerWriteDCValueIndex", compat::exported(&PowerWriteDCValueIndex)},
    });

struct Plan
{
    GUID scheme;
    // Empty for a plan that exists but has no lid-close action; reading or writing the index then
    // fails as if the setting were not found.
    std::optional<sim::LidCloseSetting> lidClose;
};

struct Plans
{
    std::vector<Plan> plans;
    std::optional<GUID> active;
    // The plans set through PowerSetActiveScheme, oldest first and with repeats kept.
    std::vector<GUID> activations;

    // The pointer leads into the vector, so adding a plan may invalidate it. Null when no plan has
    // this GUID.
    Plan* find(const GUID& scheme)
    {
        const auto found = std::ranges::find(plans, scheme, &Plan::scheme);
        return found != plans.end() ? &*found : nullptr;
    }
};

Plans defaultPlans()
{
    // One plan, Balanced, which is active, has 1 as both its AC and DC index, and has no
    // activations recorded.
    return {{{sim::kBalancedPowerPlan, sim::LidCloseSetting{1, 1}}}, sim::kBalancedPowerPlan, {}};
}

// The GUID's sixteen bytes in hexadecimal, as they lie in memory.
std::string guidText(const GUID& guid)
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Memory order differs from the usual printed form: on a little-endian machine a Data1 of
    // 0x01020304 comes out as "04030201".
    for (const std::byte byte : std::as_bytes(std::span(&guid, 1))) {
        text += kDigits[std::to_integer<unsigned>(byte) >> 4];
        text += kDigits[std::to_integer<unsigned>(byte) & 0xF];
    }
    return text;
}

std::optional<GUID> guidOf(const std::string& text)
{
    GUID guid{};
    const std::span bytes = std::as_writable_bytes(std::span(&guid, 1));
    // Sixteen bytes take exactly 32 digits; other lengths are refused before any indexing.
    if (text.size() != 2 * bytes.size())
        return std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const char* first = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        // The end must be checked as well as the error: for "4g" from_chars succeeds with 4 but
        // stops after one character.
        if (error != std::errc() || end != first + 2)
            return std::nullopt;
        bytes[i] = std::byte(value);
    }
    return guid;
}

// One record a line: "plan GUID AC DC", "plan GUID -" for no lid-close action, "active GUID",
// "activated GUID". Only this file writes it.
std::string textOf(const Plans& p)
{
    std::ostringstream out;
    for (const Plan& plan : p.plans) {
        out << "plan " << guidText(plan.scheme);
        if (plan.lidClose)
            out << ' ' << plan.lidClose->ac << ' ' << plan.lidClose->dc << '\n';
        else
            out << " -\n";
    }
    if (p.active)
        out << "active " << guidText(*p.active) << '\n';
    for (const GUID& activated : p.activations)
        out << "activated " << guidText(activated) << '\n';
    return out.str();
}

Plans plansOf(const std::string& text)
{
    // The file is empty just after LockedFile creates it and after a reset, so both cases start
    // from the defaults.
    if (text.empty())
        return defaultPlans();
    Plans p;
    std::istringstream in(text);
    // Each record starts with a word and a GUID; the plan branch reads the rest of its own line.
    for (std::string word, guid; in >> word >> guid;) {
        const std::optional<GUID> scheme = guidOf(guid);
        if (!scheme)
            throw std::runtime_error("the power plans' file is damaged");
        if (word == "plan") {
            // Read as text first, because a plan without a lid-close action has "-" here and no DC
            // value after it. With "plan GUID 1 2", ac is "1" and dc becomes 2.
            std::string ac;
            in >> ac;
            if (ac == "-") {
                p.plans.push_back({*scheme, std::nullopt});
            } else {
                DWORD dc = 0;
                in >> dc;
                p.plans.push_back({*scheme, sim::LidCloseSetting{DWORD(std::stoul(ac)), dc}});
            }
        } else if (word == "active") {
            p.active = scheme;
        } else {
            p.activations.push_back(*scheme);
        }
    }
    return p;
}

std::filesystem::path plansPath()
{
    return std::filesystem::path(compat::namespaceRoot()) / "power-plans";
}

// The plans' file, open and locked for one call. The lock goes with the descriptor, also when a
// process is killed holding it.
class LockedFile
{
public:
    // Creates the file on first use, readable and writable by its owner alone. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor, and with it the lock.
    explicit LockedFile(const std::filesystem::path& path)
        : descriptor(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open the power plans");
        // The lock belongs to this opening of the file, not to the process, so threads of one
        // process take turns too. For the same reason a withPlans call made inside another one's
        // callback would wait forever.
        flock(descriptor, LOCK_EX);
    }
    ~LockedFile() { close(descriptor); }
    // A copy would close the same descriptor twice.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    std::string read() const
    {
        std::string text;
        char buffer[4096];
        // The length gathered so far is also the next offset: a 5000-byte file is read at 0, then
        // at 4096, and the read at 5000 returns nothing and ends the loop.
        for (ssize_t got; (got = pread(descriptor, buffer, sizeof buffer, off_t(text.size()))) > 0;)
            text.append(buffer, size_t(got));
        return text;
    }

    void write(const std::string& text) const
    {
        // Emptied first, so that a shorter text leaves no tail of the longer one behind it.
        if (ftruncate(descriptor, 0) != 0 ||
            pwrite(descriptor, text.data(), text.size(), 0) != ssize_t(text.size()))
            throw std::runtime_error("cannot store the power plans");
    }

private:
    int descriptor;
};

// Runs `work` on the plans under the file's lock, and stores them again when it says it changed
// them.
template <typename Work>
auto withPlans(Work work)
{
    // The error is dropped because a directory that is really unusable shows up when LockedFile
    // opens the file.
    std::error_code ignored;
    std::filesystem::create_directories(plansPath().parent_path(), ignored);
    // Held until the function returns, so no other caller can change the plans between the read
    // and the write.
    const LockedFile file(plansPath());
    Plans plans = plansOf(file.read());
    bool changed = false;
    const auto result = work(plans, changed);
    // Skipped when the callback throws, which leaves the file as it was; the lock is still
    // released by the destructor.
    if (changed)
        file.write(textOf(plans));
    return result;
}

bool isLidCloseSetting(const GUID* subgroup, const GUID* setting)
{
    // Dereferences both pointers, so callers must have refused null ones first.
    return *subgroup == GUID_SYSTEM_BUTTON_SUBGROUP && *setting == GUID_LIDCLOSE_ACTION;
}

DWORD readIndex(std::string_view function, HKEY root, const GUID* scheme, const GUID* subgroup,
                const GUID* setting, LPDWORD index, DWORD sim::LidCloseSetting::* side)
{
    // The error code is returned directly, as these functions report failure through their result
    // and not through SetLastError.
    if (const std::optional<DWORD> error = compat::injectedFailure(function))
        return *error;
    if (root != nullptr || scheme == nullptr || subgroup == nullptr || setting == nullptr ||
        index == nullptr)
        return ERROR_INVALID_PARAMETER;
    return withPlans([&](Plans& p, bool&) -> DWORD {
        const Plan* plan = p.find(*scheme);
        // An unknown plan, a plan without a lid-close action and any setting other than the
        // lid-close one all give the same answer, and *index keeps its old value.
        if (plan == nullptr || !plan->lidClose || !isLidCloseSetting(subgroup, setting))
            return ERROR_FILE_NOT_FOUND;
        *index = (*plan->lidClose).*side;
        return ERROR_SUCCESS;
    });
}

DWORD writeIndex(std::string_view function, HKEY root, const GUID* scheme, const GUID* subgroup,
                 const GUID* setting, DWORD index, DWORD sim::LidCloseSetting::* side)
{
    if (const std::optional<DWORD> error = compat::injectedFailure(function))
        return *error;
    if (root != nullptr || scheme == nullptr || subgroup == nullptr || setting == nullptr)
        return ERROR_INVALID_PARAMETER;
    return withPlans([&](Plans& p, bool& changed) -> DWORD {
        Plan* plan = p.find(*scheme);
        // Writing changes an existing lid-close action but never adds one to a plan that lacks it.
        if (plan == nullptr || !plan->lidClose || !isLidCloseSetting(subgroup, setting))
            return ERROR_FILE_NOT_FOUND;
        (*plan->lidClose).*side = index;
        // Set only on success, so a refused write does not rewrite the file.
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

DWORD WINAPI PowerGetActiveScheme(HKEY userRootPowerKey, GUID** activePolicyGuid)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("PowerGetActiveScheme"))
        return *error;
    if (userRootPowerKey != nullptr || activePolicyGuid == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Copies the GUID out, so the file is already unlocked when memory for the caller is
    // allocated.
    const std::optional<GUID> active =
        withPlans([](Plans& p, bool&) { return p.active; });
    if (!active)
        return ERROR_FILE_NOT_FOUND;
    // Windows callers release this GUID with LocalFree, so it has to come from the local
    // allocator.
    auto* copy = static_cast<GUID*>(compat::allocateLocal(sizeof(GUID)));
    if (copy == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    *copy = *active;
    *activePolicyGuid = copy;
    return ERROR_SUCCESS;
}

DWORD WINAPI PowerReadACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                   const GUID* subGroupOfPowerSettingsGuid,
                                   const GUID* powerSettingGuid, LPDWORD acValueIndex)
{
    return readIndex("PowerReadACValueIndex", rootPowerKey, schemeGuid,
                     subGroupOfPowerSettingsGuid, powerSettingGuid, acValueIndex,
                     &sim::LidCloseSetting::ac);
}

DWORD WINAPI PowerReadDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                   const GUID* subGroupOfPowerSettingsGuid,
                                   const GUID* powerSettingGuid, LPDWORD dcValueIndex)
{
    return readIndex("PowerReadDCValueIndex", rootPowerKey, schemeGuid,
                     subGroupOfPowerSettingsGuid, powerSettingGuid, dcValueIndex,
                     &sim::LidCloseSetting::dc);
}

DWORD WINAPI PowerWriteACValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                    const GUID* subGroupOfPowerSettingsGuid,
                                    const GUID* powerSettingGuid, DWORD acValueIndex)
{
    return writeIndex("PowerWriteACValueIndex", rootPowerKey, schemeGuid,
                      subGroupOfPowerSettingsGuid, powerSettingGuid, acValueIndex,
                      &sim::LidCloseSetting::ac);
}

DWORD WINAPI PowerWriteDCValueIndex(HKEY rootPowerKey, const GUID* schemeGuid,
                                    const GUID* subGroupOfPowerSettingsGuid,
                                    const GUID* powerSettingGuid, DWORD dcValueIndex)
{
    return writeIndex("PowerWriteDCValueIndex", rootPowerKey, schemeGuid,
                      subGroupOfPowerSettingsGuid, powerSettingGuid, dcValueIndex,
                      &sim::LidCloseSetting::dc);
}

DWORD WINAPI PowerSetActiveScheme(HKEY userRootPowerKey, const GUID* schemeGuid)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("PowerSetActiveScheme"))
        return *error;
    if (userRootPowerKey != nullptr || schemeGuid == nullptr)
        return ERROR_INVALID_PARAMETER;
    return withPlans([&](Plans& p, bool& changed) -> DWORD {
        // Only a known plan can become active; a refusal changes neither the active plan nor the
        // activations.
        if (p.find(*schemeGuid) == nullptr)
            return ERROR_FILE_NOT_FOUND;
        p.active = *schemeGuid;
        // Recorded even when the plan was already active, so repeated calls can be counted.
        p.activations.push_back(*schemeGuid);
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace sim {

// Adds the plan or replaces its lid-close setting. Passing nullopt keeps the plan but takes its
// lid-close action away; the active plan is not touched.
void setPowerPlan(const GUID& scheme, std::optional<LidCloseSetting> lidClose)
{
    withPlans([&](Plans& p, bool& changed) {
        if (Plan* plan = p.find(scheme))
            plan->lidClose = lidClose;
        else
            p.plans.push_back({scheme, lidClose});
        changed = true;
        // withPlans stores the callback's result in a variable, so the callback has to return
        // something.
        return 0;
    });
}

void setActivePowerPlan(const GUID& scheme)
{
    withPlans([&](Plans& p, bool& changed) {
        // Throwing leaves withPlans before it stores anything.
        if (p.find(scheme) == nullptr)
            throw std::invalid_argument("the machine has no such power plan");
        // Not added to the activations, so a test's own setup does not appear in
        // powerPlanActivations.
        p.active = scheme;
        changed = true;
        return 0;
    });
}

std::optional<GUID> activePowerPlan()
{
    return withPlans([](Plans& p, bool&) { return p.active; });
}

std::optional<LidCloseSetting> lidCloseSetting(const GUID& scheme)
{
    return withPlans([&](Plans& p, bool&) {
        const Plan* plan = p.find(scheme);
        // An unknown plan and a plan without a lid-close action both give nullopt.
        return plan != nullptr ? plan->lidClose : std::nullopt;
    });
}

std::vector<GUID> powerPlanActivations()
{
    return withPlans([](Plans& p, bool&) { return p.activations; });
}

void resetPowerPlans()
{
    // An empty file holds the defaults; a missing one needs nothing. A reset never throws.
    const int file = open(plansPath().c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0)
        return;
    // Waits for a call in progress, so the file is not emptied between that call's read and its
    // write.
    flock(file, LOCK_EX);
    if (ftruncate(file, 0) != 0)
        std::abort(); // the next test would find this one's plans
    close(file);
}

} // namespace sim
