/*
 * Checks the stage's plain functions and its scenario table with no controller, engine host or
 * window: the options, the builders of server lines, the slugs and the lines stored in the
 * scenarios. The builder tests pin whole strings, while the scenario tests split the stored lines
 * back into fields and decode their texts. Totals are exact, so a scenario added to the table, or
 * a state line added to a scenario, means changing the counts here.
 */
#include "diagnostics/TrayStage.h"

#include <QSet>

#include <gtest/gtest.h>

#include <string>

// The stage's options and the lines its scenarios feed, read as the engine host's parser and
// the picture names rely on them.

namespace Vonari {
namespace {

struct StageOptionCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    QStringList arguments;
    bool on;
    // Empty when there is no folder to save to. It does not tell whether the stage is on:
    // "--stage-shoot=" gives an empty folder with on true, the same plan as "--stage" alone.
    const char* shootDir;
};

std::string stageOptionCaseName(const testing::TestParamInfo<StageOptionCase>& info)
{
    return info.param.name;
}

class StageOptionsTest : public testing::TestWithParam<StageOptionCase>
{
};

TEST_P(StageOptionsTest, ReadsTheStageOptions)
{
    const StageOptionCase& option = GetParam();
    const TrayStage::Plan plan = TrayStage::parseOptions(option.arguments);
    EXPECT_EQ(plan.on, option.on);
    EXPECT_EQ(plan.shootDir, QString::fromUtf8(option.shootDir));
}

// Either option turns the stage on by itself, and the folder is all the text after the equals
// sign, spaces included. Some lists start with a program name and others with an option, so the
// parser must not skip the first argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StageOptionsTest,
    testing::Values(
        StageOptionCase{"None", {"Vonari", "--probe"}, false, ""},
        StageOptionCase{"PickerAlone", {"Vonari", "--stage"}, true, ""},
        StageOptionCase{"EmptyShootFolderIsThePicker", {"--stage-shoot="}, true, ""},
        StageOptionCase{"ShootFolderWithThePicker", {"--stage", "--stage-shoot=/tmp/a b"}, true,
                        "/tmp/a b"},
        StageOptionCase{"LastShootFolderWins", {"--stage-shoot=/one", "--stage-shoot=/two"}, true,
                        "/two"},
        StageOptionCase{"OtherLetterCase", {"--Stage", "--STAGE-SHOOT=/one"}, false, ""},
        StageOptionCase{"ShootWithoutEquals", {"--stage-shoot", "/one"}, false, ""}),
    stageOptionCaseName);

TEST(StageHelpTest, ListsBothOptions)
{
    EXPECT_EQ(TrayStage::help(),
              QStringLiteral("  --stage              the tray menu in every state, with no engine\n"
                             "  --stage-shoot=DIR    walk them all and save a picture of each\n"));
}

TEST(StageFixtureTest, BuildsTheServersLines)
{
    // The start line is separated by tabs, whereas the state lines below use spaces.
    EXPECT_EQ(TrayStage::startedLine(QStringLiteral("10.0.0.7")),
              QStringLiteral("STARTED\t10.0.0.7\t5900\tthis-pc\t1\twindows"));
    // The call's values land in the first three and the last two fields after the keyword; the 0 1
    // 0 between them is the same in both cases.
    EXPECT_EQ(TrayStage::displayStateLine(true, 1584, 1184, 2, 150),
              QStringLiteral("DISPLAY_STATE 1 1584 1184 0 1 0 2 150"));
    EXPECT_EQ(TrayStage::displayStateLine(false, 800, 600, 0, 100),
              QStringLiteral("DISPLAY_STATE 0 800 600 0 1 0 0 100"));
    // The parameters come in another order than the fields.
    EXPECT_EQ(TrayStage::usbStateLine(9, 2, true, QStringLiteral("No fault."), 6353, 11521,
                                      QStringLiteral("SAMPLE001")),
              QStringLiteral("USB_STATE 9 2 1 6353 11521 U0FNUExFMDAx Tm8gZmF1bHQu"));
    // An empty text becomes a dash, so the line still splits into eight parts and no field moves
    // up into the place of another.
    EXPECT_EQ(TrayStage::usbStateLine(0, 0, false, QString(), 0, 0, QString()),
              QStringLiteral("USB_STATE 0 0 0 0 0 - -"));
}

TEST(StageFixtureTest, EncodesTextsAsBase64OfTheirUtf8)
{
    EXPECT_EQ(TrayStage::base64OrDash(QString()), QStringLiteral("-"));
    // Padding kept; a character outside ASCII goes as its UTF-8 bytes.
    EXPECT_EQ(TrayStage::base64OrDash(QStringLiteral("ab")), QStringLiteral("YWI="));
    // The escape takes exactly four hex digits, so this is K, V, U+2011 and the digit 4. That
    // makes 1 + 1 + 3 + 1 = 6 bytes, hence 8 Base64 characters and no padding.
    EXPECT_EQ(TrayStage::base64OrDash(QStringLiteral("KV\u20114")), QStringLiteral("S1bigJE0"));
}

// The fields of every line of that keyword, across the scenarios.
QList<QStringList> stageLinesStartingWith(const QString& keyword)
{
    QList<QStringList> found;
    for (const TrayStage::Scenario& scenario : TrayStage::scenarios()) {
        for (const QString& line : scenario.lines) {
            // The space is part of the match, so a longer keyword with the same beginning is not
            // taken. The keyword stays in the split list as field 0 and counts towards its size.
            if (line.startsWith(keyword + u' '))
                found << line.split(u' ');
        }
    }
    return found;
}

// The reverse of base64OrDash(): a dash gives back an empty string.
QString decodedStageField(const QString& field)
{
    return field == QLatin1String("-") ? QString()
                                       : QString::fromUtf8(QByteArray::fromBase64(field.toLatin1()));
}

TEST(StageFixtureTest, ScenarioLinesKeepTheServersShapes)
{
    const QList<QStringList> displays = stageLinesStartingWith(QStringLiteral("DISPLAY_STATE"));
    // Checked before the loop, which would pass without testing anything if no line matched. The 9
    // fields below are the keyword and its eight values.
    ASSERT_EQ(displays.size(), 16);
    for (const QStringList& fields : displays)
        EXPECT_EQ(fields.size(), 9) << fields.join(u' ').toStdString();

    const QList<QStringList> usbLines = stageLinesStartingWith(QStringLiteral("USB_STATE"));
    ASSERT_EQ(usbLines.size(), 10);
    // Holds the empty string because a dash decodes to it. Any serial other than the sample one
    // fails the test.
    const QSet<QString> serials = {QString(), QStringLiteral("SAMPLE001")};
    int withoutSerial = 0;
    for (const QStringList& fields : usbLines) {
        ASSERT_EQ(fields.size(), 8);
        EXPECT_TRUE(serials.contains(decodedStageField(fields[6]))) << fields[6].toStdString();
        withoutSerial += fields[6] == QLatin1String("-") ? 1 : 0;
        // The message is never a dash, not even in a line that reports no fault.
        EXPECT_FALSE(decodedStageField(fields[7]).isEmpty());
    }
    // Seven of the ten lines have no serial, which leaves three with the sample one.
    EXPECT_EQ(withoutSerial, 7);
}

TEST(StageScenarioTest, TwentyTwoScenariosWithDistinctPictureNames)
{
    const QList<TrayStage::Scenario>& list = TrayStage::scenarios();
    ASSERT_EQ(list.size(), 22);
    // Compares addresses: each call must return the same list, so a reference such as the one
    // above may be kept.
    EXPECT_EQ(&list, &TrayStage::scenarios());
    QSet<QString> slugs;
    QStringList ownWindows;
    for (const TrayStage::Scenario& scenario : list) {
        // Slugs name the pictures, so two titles with the same slug would share one. The set drops
        // duplicates, and its size would then fall below 22.
        slugs.insert(TrayStage::slug(scenario.title));
        if (scenario.ownWindow)
            ownWindows << scenario.title;
        // Only an own window needs a hook: no server line opens it.
        EXPECT_EQ(bool(scenario.hook), scenario.ownWindow) << scenario.title.toStdString();
    }
    EXPECT_EQ(slugs.size(), 22);
    EXPECT_EQ(list.first().title, QStringLiteral("Idle"));
    EXPECT_EQ(list.last().title, QStringLiteral("Overlong fault text"));
    // These are the six port conflict scenarios and the two driver notices, indexes 12 to 19 in
    // the table's order.
    EXPECT_EQ(ownWindows.size(), 8);
    EXPECT_EQ(ownWindows.first(), QStringLiteral("Port taken by an app"));
    EXPECT_EQ(ownWindows.last(), QStringLiteral("Driver install failed"));
}

TEST(StageScenarioTest, SlugsJoinRunsOfOtherCharacters)
{
    // The comma and the space after it are one run, so a single hyphen joins "staged" and "not".
    EXPECT_EQ(TrayStage::slug(QStringLiteral("Driver staged, not bound")),
              QStringLiteral("driver-staged-not-bound"));
    EXPECT_EQ(TrayStage::slug(QStringLiteral("USB dropped mid-stream")),
              QStringLiteral("usb-dropped-mid-stream"));
    EXPECT_EQ(TrayStage::slug(QStringLiteral("ARM PC")), QStringLiteral("arm-pc"));
}

} // namespace
} // namespace Vonari
