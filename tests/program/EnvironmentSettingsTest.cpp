/*
 * Checks how settings are read from variables, how a bad value is reported, and how the result
 * reaches the session settings. Each test hands EnvironmentSettings::read a lookup over a map, so
 * cases bring their own variables without changing the process environment. Good values must leave
 * the error stream empty; a bad one must give one exact line and no settings.
 */
#include "support/LogCapture.h"

#include "core/ServerSettings.h"
#include "program/EnvironmentSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace Vonari {
namespace {

using Variables = std::map<std::string, std::string>;

std::optional<EnvironmentSettings> readFrom(const Variables& variables)
{
    // Null means the variable is not set, which differs from an empty string: an empty
    // VO_DAMAGE_LOG turns the switch on. The returned pointer belongs to the map's string and
    // stays valid for the whole read, as the map is not changed meanwhile.
    return EnvironmentSettings::read([&](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found != variables.end() ? found->second.c_str() : nullptr;
    });
}

TEST(EnvironmentSettings, ReadsEachVariableOrItsDefault)
{
    struct Case
    {
        const char* name;
        Variables variables;
        int64_t queueingTargetUs;
        bool damageLog;
        bool audit;
        uint32_t from;
        uint32_t to;
        uint32_t stride;
    };
    // The first row fixes the defaults, and the later rows change only what their variables name.
    // 10000000 is the highest queueing target accepted; the next test shows 10000001 refused.
    const Case cases[] = {
        {"nothing set", {}, 20000, false, false, 0, 0, 8},
        {"empty switches", {{"VO_DAMAGE_LOG", ""}, {"VO_DAMAGE_AUDIT", ""}}, 20000, true, true, 0,
         0, 8},
        {"a queueing target", {{"VO_QUEUE_US", "50000"}}, 50000, false, false, 0, 0, 8},
        {"the longest queueing target", {{"VO_QUEUE_US", "10000000"}}, 10000000, false, false, 0,
         0, 8},
        {"a range",
         {{"VO_STAGE_FROM", "100"}, {"VO_STAGE_TO", "120"}, {"VO_STAGE_STRIDE", "1"}},
         20000, false, false, 100, 120, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture console;
        const std::optional<EnvironmentSettings> read = readFrom(c.variables);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(console.errors(), "");
        EXPECT_EQ(read->queueingTargetUs, c.queueingTargetUs);
        EXPECT_EQ(read->damageLog, c.damageLog);
        EXPECT_EQ(read->diagnostics.damageAudit, c.audit);
        EXPECT_EQ(read->diagnostics.stageFrom, c.from);
        EXPECT_EQ(read->diagnostics.stageTo, c.to);
        EXPECT_EQ(read->diagnostics.stageStride, c.stride);
    }
}

// A value the server cannot use is no silent default: one line names it, and nothing is read.
TEST(EnvironmentSettings, ABadValueIsOneLineAndNoSettings)
{
    struct Case
    {
        Variables variables;
        // The whole expected error output, so comparing for equality also rules out a second line.
        const char* line;
    };
    // An empty number is refused and does not count as unset, and neither a sign nor a trailing
    // unit is tolerated. The stride starts at 1 while the range ends may be 0. 4294967296 is one
    // more than 32 bits hold and would become 0 if it were narrowed unchecked.
    const Case cases[] = {
        {{{"VO_QUEUE_US", "fast"}},
         "Invalid VO_QUEUE_US: fast (must be 1-10000000 microseconds)\n"},
        {{{"VO_QUEUE_US", ""}}, "Invalid VO_QUEUE_US:  (must be 1-10000000 microseconds)\n"},
        {{{"VO_QUEUE_US", "-5"}}, "Invalid VO_QUEUE_US: -5 (must be 1-10000000 microseconds)\n"},
        {{{"VO_QUEUE_US", "10000001"}},
         "Invalid VO_QUEUE_US: 10000001 (must be 1-10000000 microseconds)\n"},
        {{{"VO_QUEUE_US", "20000us"}},
         "Invalid VO_QUEUE_US: 20000us (must be 1-10000000 microseconds)\n"},
        {{{"VO_STAGE_STRIDE", "0"}}, "Invalid VO_STAGE_STRIDE: 0 (must be 1-4294967295)\n"},
        {{{"VO_STAGE_FROM", "-3"}}, "Invalid VO_STAGE_FROM: -3 (must be 0-4294967295)\n"},
        {{{"VO_STAGE_TO", "4294967296"}},
         "Invalid VO_STAGE_TO: 4294967296 (must be 0-4294967295)\n"},
        // The first bad value only.
        {{{"VO_QUEUE_US", "x"}, {"VO_STAGE_TO", "y"}},
         "Invalid VO_QUEUE_US: x (must be 1-10000000 microseconds)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture console;
        EXPECT_FALSE(readFrom(c.variables).has_value());
        EXPECT_EQ(console.errors(), c.line);
    }
}

TEST(EnvironmentSettings, ReachTheSessionsThroughTheServerSettings)
{
    // 35000 is not the 20000 that an unset variable gives, and the damage log is off unless its
    // variable is set, so the defaults of the read could not pass the checks below.
    const std::optional<EnvironmentSettings> read =
        readFrom({{"VO_QUEUE_US", "35000"}, {"VO_DAMAGE_LOG", "1"}});
    ASSERT_TRUE(read.has_value());
    ServerSettings settings;
    read->applyTo(settings);
    EXPECT_EQ(settings.session.queueingTargetUs, 35000);
    EXPECT_TRUE(settings.session.damageLog);
}

} // namespace
} // namespace Vonari
