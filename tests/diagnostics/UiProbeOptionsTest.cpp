/*
 * Feeds argument lists to UiProbe::parseOptions and checks the plan that comes back, then the help
 * text and the names of shot files. In a plan, 0 seconds means that no run was asked for. Parsing
 * also touches the disk: it makes the shots folder, but only when the plan has a run.
 */
#include "diagnostics/UiProbe.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The probe's switches: the seconds a step may wait, the shots folder, and the folder made only
// for a run.

namespace Vonari::UiProbeOptionsTest {
namespace {

struct OptionCase
{
    const char* name;
    QStringList arguments;
    int seconds;
};

// A bare --probe means 8 seconds, and so does a value that is not a positive int: 99999999999 is
// above 2147483647 and does not convert. The last argument replaces the earlier one whole, so
// --probe=5 followed by --probe gives 8, not 5. The switch is case-sensitive.
TEST(UiProbeOptions, SecondsComeFromTheLastProbeArgument)
{
    const OptionCase cases[] = {
        {"none", {}, 0},
        {"bare", {"--probe"}, 8},
        {"three", {"--probe=3"}, 3},
        {"zero", {"--probe=0"}, 8},
        {"negative", {"--probe=-2"}, 8},
        {"letters", {"--probe=abc"}, 8},
        {"nothing", {"--probe="}, 8},
        {"too large for an int", {"--probe=99999999999"}, 8},
        {"other case", {"--Probe"}, 0},
        {"other case with seconds", {"--PROBE=5"}, 0},
        {"bare then seconds", {"--probe", "--probe=5"}, 5},
        {"seconds then bare", {"--probe=5", "--probe"}, 8},
        {"among others", {"Vonari", "--audit", "--probe=4", "--verbose"}, 4},
    };
    for (const OptionCase& c : cases)
        EXPECT_EQ(UiProbe::parseOptions(c.arguments).seconds, c.seconds) << c.name;
}

TEST(UiProbeOptions, TheShotsFolderIsMadeOnlyForARun)
{
    const QTemporaryDir root;
    const QString alone = root.filePath(QStringLiteral("alone/shots"));
    const UiProbe::Plan off = UiProbe::parseOptions({"--probe-shots=" + alone});
    EXPECT_EQ(off.seconds, 0);
    EXPECT_EQ(off.shotsDir, alone);
    // The parent is checked, so not even part of the nested path may have been made.
    EXPECT_FALSE(QDir(root.filePath(QStringLiteral("alone"))).exists());

    const QString nested = root.filePath(QStringLiteral("a/b/c"));
    // The folder is made after the whole list is read: --probe=2 comes last and still counts, and
    // of the two folders only the later one appears on disk.
    const UiProbe::Plan on =
        UiProbe::parseOptions({"--probe-shots=" + alone, "--probe-shots=" + nested, "--probe=2"});
    EXPECT_EQ(on.seconds, 2);
    EXPECT_EQ(on.shotsDir, nested);
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_FALSE(QDir(alone).exists());

    // An empty folder is allowed: the shots are then measured, not saved.
    EXPECT_EQ(UiProbe::parseOptions({"--probe", "--probe-shots="}).shotsDir, QString());
}

TEST(UiProbeOptions, HelpIsTwoLines)
{
    EXPECT_EQ(UiProbe::help(),
              QStringLiteral(
                  "  --probe[=SECONDS]  open the menu, trace it, report and exit; no user needed\n"
                  "  --probe-shots=DIR  save what the window drew and what reached the screen\n"));
}

TEST(UiProbeOptions, ShotFilesAreNamedAfterTheShotAndTheKind)
{
    EXPECT_EQ(UiProbe::shotPath(QStringLiteral("/tmp/shots"), QStringLiteral("01-menu-open"),
                                QStringLiteral("window")),
              QStringLiteral("/tmp/shots/01-menu-open-window.png"));
    // A trailing slash on the folder must not be doubled in the path.
    EXPECT_EQ(UiProbe::shotPath(QStringLiteral("/tmp/shots/"), QStringLiteral("x"),
                                QStringLiteral("screen")),
              QStringLiteral("/tmp/shots/x-screen.png"));
}

} // namespace
} // namespace Vonari::UiProbeOptionsTest
