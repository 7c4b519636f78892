/*
 * Runs SettingOverrides over argument lists and checks the table of keys and values it builds.
 * apply() takes the overrides out of the arguments, active() tells whether there are some, and
 * find() looks one up by its key and gives nothing for a key that was not set. The help text of
 * the option is checked word for word.
 */
#include "common/SettingOverrides.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The "--set KEY=VALUE" option: which arguments it takes and how it reads them.

namespace Vonari {
namespace {

using Pairs = std::vector<std::pair<QString, QString>>;

TEST(SettingOverrides, TakeBothFormsAndReadSwitchWords)
{
    const struct
    {
        const char* what;
        QStringList arguments;
        // The "trimmed" row shows the steps: "--set= input/clipboard =  On " is split at its first
        // "=", both sides lose their blanks, and "On" is a switch word in whatever case, so it is
        // kept as "true". "Mixed Case" is no switch word and keeps its capitals.
        Pairs taken; // key and value text; none means no override is active
    } cases[] = {
        {"one argument", {"--set=server/port=6000"}, {{"server/port", "6000"}}},
        {"two arguments", {"--set", "server/port=6000"}, {{"server/port", "6000"}}},
        {"--set last", {"--tray", "--set"}, {}},
        {"no =", {"--set=server/port"}, {}},
        {"= first", {"--set==6000", "--set", "=6000"}, {}},
        {"prefix case", {"--SET=server/port=1", "-set=server/port=1", "set=a=1"}, {}},
        {"others ignored", {"Vonari", "--verbose", "server/port=1"}, {}},
        {"trimmed", {"--set= input/clipboard =  On "}, {{"input/clipboard", "true"}}},
        {"switch words",
         {"--set=a=NO", "--set=b=yes", "--set=c=oFF", "--set=d=on", "--set=e=maybe",
          "--set=f=Mixed Case"},
         {{"a", "false"}, {"b", "true"}, {"c", "false"}, {"d", "true"}, {"e", "maybe"},
          {"f", "Mixed Case"}}},
        {"value keeps later =", {"--set=a=b=c"}, {{"a", "b=c"}}},
        {"empty value", {"--set=a="}, {{"a", ""}}},
        {"repeated key", {"--set=display/preset=1", "--set", "display/preset=3"},
         {{"display/preset", "3"}}},
        // The argument after "--set" is its text whatever it looks like.
        {"--set takes the next", {"--set", "--set=a=1"}, {{"--set", "a=1"}}},
        {"ignored after taken", {"--set=a=1", "--set=nothing"}, {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new table for each row, since apply() adds to what is there.
        SettingOverrides overrides;
        overrides.apply(c.arguments);
        EXPECT_EQ(overrides.active(), !c.taken.empty());
        for (const auto& [key, value] : c.taken)
            EXPECT_EQ(overrides.find(key), value) << key.toStdString();
        // Neither text may turn into a key: "nothing" comes from an argument without "=", and
        // "server/port=6000" is an argument's text before it is split.
        EXPECT_FALSE(overrides.find(QStringLiteral("nothing")));
        EXPECT_FALSE(overrides.find(QStringLiteral("server/port=6000")));
    }
}

TEST(SettingOverrides, ALaterRunAddsToTheTableAndNeverClearsIt)
{
    SettingOverrides overrides;
    overrides.apply({"--set=a=1"});
    // Without "=" this is no override, so it is ignored and does not blank or remove the earlier
    // value.
    overrides.apply({"--set=a"});
    EXPECT_TRUE(overrides.active());
    EXPECT_EQ(overrides.find(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(SettingOverrides, TheHelpLinesAreAsPrinted)
{
    EXPECT_EQ(setOverridesHelp().toStdString(),
              "  --set KEY=VALUE    read a setting as VALUE for this run, and store nothing\n"
              "                     repeatable; KEY is a stored key, e.g. "
              "server/compatibilityMode\n");
}

} // namespace
} // namespace Vonari
