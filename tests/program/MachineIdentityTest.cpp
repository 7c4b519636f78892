/*
 * Tests how a readable machine name is made from the texts that the firmware reports. The fixture
 * puts such texts into a simulated registry; readMachineIdentity() reads them afresh and picks
 * one, while machineIdentity() keeps its first answer. The later tests call the text helpers
 * directly: filler detection, keys, word splitting, company suffixes and host names. The simulated
 * registry outlives each test object, so tests that write to it belong in the fixture, which
 * resets it before and after.
 */
#include "program/MachineIdentity.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sim/Registry.h>

#include <string>
#include <string_view>

namespace Vonari {
namespace {

constexpr std::u16string_view kFirmwareKey = u"HARDWARE\\DESCRIPTION\\System\\BIOS";

void setFirmware(std::u16string_view name, const QString& text)
{
    // The view points into the string's own buffer, which the caller's argument keeps alive during
    // the call. Its length leaves out the terminating null, which matters for the size limit
    // tested below.
    sim::setRegistryString(HKEY_LOCAL_MACHINE, kFirmwareKey, name,
                           std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               size_t(text.size())));
}

// A machine whose firmware description holds only what the test puts there.
class FirmwareDescription : public testing::Test
{
protected:
    void SetUp() override
    {
        // Reset here as well as in TearDown(), so that values left by a test outside this fixture
        // cannot reach the one about to run.
        sim::resetRegistry();
        sim::setFirmwareFolder(emptyFolder.path().toStdString());
    }

    void TearDown() override { sim::resetRegistry(); }

    // A member, so that the folder exists for the whole test; QTemporaryDir deletes it when the
    // fixture is destroyed.
    QTemporaryDir emptyFolder;
};

// The five values, null where the firmware has none.
struct FirmwareCase
{
    // Used as the test's name suffix: unique in the table, with letters, digits and underscores
    // only.
    const char* label;
    const char* product;
    const char* version;
    const char* family;
    const char* maker;
    const char* boardMaker;
    // The expected name, not a firmware value.
    const char* model;
};

class ModelName : public FirmwareDescription, public testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(ModelName, IsChosenFromTheFirmwareDescription)
{
    const FirmwareCase& c = GetParam();
    const std::pair<std::u16string_view, const char*> values[] = {
        {u"SystemProductName", c.product},   {u"SystemVersion", c.version},
        {u"SystemFamily", c.family},         {u"SystemManufacturer", c.maker},
        {u"BaseBoardManufacturer", c.boardMaker},
    };
    // A null text leaves the registry value missing, while an empty one is written as an empty
    // string. The rows NothingReadable and AllEmpty need this difference, and both must end in
    // "PC".
    for (const auto& [name, text] : values) {
        if (text != nullptr)
            setFirmware(name, QString::fromUtf8(text));
    }
    EXPECT_EQ(readMachineIdentity(), QString::fromUtf8(c.model));
}

const FirmwareCase kFirmwareCases[] = {
    {"NothingReadable", nullptr, nullptr, nullptr, nullptr, nullptr, "PC"},
    {"AllEmpty", "", "", "", "", "", "PC"},
    {"AllPlaceholders", "System Product Name", "To Be Filled By O.E.M.", "Default string",
     "System manufacturer", "O.E.M.", "PC"},
    {"MakerWithSuffixesAfterPlaceholders", "System Product Name", "To Be Filled By O.E.M.",
     "Default string", "Acme Widgets Co., Ltd.", nullptr, "Acme Widgets"},
    {"ProductNameAsRead", "Orion X1 Pro", "1.0", "Orion", "Acme Inc.", "Acme Inc.",
     "Orion X1 Pro"},
    {"ProductNameTrimmed", "  Nimbus Book 14 \t", nullptr, nullptr, nullptr, nullptr,
     "Nimbus Book 14"},
    {"TypeCodeGivesWayToVersion", "AB12CD34", "Orion X1 Pro", "Orion", nullptr, nullptr,
     "Orion X1 Pro"},
    {"TypeCodeAndVersionNumberGiveWayToFamily", "20XW004AUS", "1.07", "Orion Slim 5",
     "Acme Inc.", nullptr, "Orion Slim 5"},
    {"BoardCodeGivesWayToMaker", "MS-7C02", "1.0", "To be filled by O.E.M.",
     "Micro-Vireo International Co., Ltd.", nullptr, "Micro-Vireo International"},
    {"SuffixOnlyMakerGivesWayToBoardMaker", "X1 Z9", nullptr, nullptr, "Inc.", "Nimbus",
     "Nimbus"},
    {"PlaceholderMakerGivesWayToBoardMaker", "Default string", nullptr, nullptr,
     "System manufacturer", "Zentek COMPUTER INC.", "Zentek"},
    {"VendorRepeatedInTheProduct", "NIMBUS Nimbus Book Pro 14", nullptr, nullptr,
     "Nimbus Systems Inc.", nullptr, "NIMBUS Nimbus Book Pro 14"},
    {"PunctuationOfTheProductKept", "Orion-X1 (2023), rev. B", nullptr, nullptr, nullptr,
     nullptr, "Orion-X1 (2023), rev. B"},
    {"NonAsciiLettersDoNotMakeAWord", "ÄÖÜ 12", "Ébène Book", nullptr, nullptr, nullptr,
     "Ébène Book"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ModelName, testing::ValuesIn(kFirmwareCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FirmwareDescription, ValuesThatCannotBeReadCountAsEmpty)
{
    // 256 UTF-16 units with the terminating null fit; one more does not.
    const QString longest(255, QLatin1Char('A'));
    // The product has 256 units plus the null, 257 in all, and the version is a number instead of
    // a string. Both count as empty, so the family with its 255 letters is chosen.
    setFirmware(u"SystemProductName", longest + QLatin1Char('A'));
    sim::setRegistryDword(HKEY_LOCAL_MACHINE, kFirmwareKey, u"SystemVersion", 2023);
    setFirmware(u"SystemFamily", longest);
    EXPECT_EQ(readMachineIdentity(), longest);
}

TEST_F(FirmwareDescription, TheMachineIdentityIsReadOnce)
{
    // Compared with whatever the first call gives instead of a fixed name, because another test in
    // the same process may already have caused the one read. Appending to it makes a product name
    // that is sure to differ.
    const QString first = machineIdentity();
    setFirmware(u"SystemProductName", first + QStringLiteral(" Other Model"));
    EXPECT_EQ(readMachineIdentity(), first + QStringLiteral(" Other Model"));
    EXPECT_EQ(machineIdentity(), first);
}

TEST(PlaceholderWord, IsAnyFillerWhateverItsCaseAndPunctuation)
{
    // Texts without any letter or digit count as filler too.
    for (const char* text :
         {"", "   ", "--", "N/A", "n.a.", "To Be Filled By O.E.M.", "Default String", "NONE",
          "Not Applicable", "Not Specified", "System SKU", "All Series", "Type1ProductConfigId",
          "Chassis Manufacture", "O.E.M."})
        EXPECT_TRUE(isPlaceholderWord(QString::fromUtf8(text))) << text;
    // The whole text must match, not just its beginning: one more letter in "Manufacturer" or a
    // trailing 2 makes it a real value.
    for (const char* text : {"Chassis Manufacturer", "OEM Board", "Nimbus", "Unknown Systems",
                             "Default string 2"})
        EXPECT_FALSE(isPlaceholderWord(QString::fromUtf8(text))) << text;
}

TEST(NormalizedKey, KeepsAsciiLettersAndDigitsLowerCased)
{
    EXPECT_EQ(normalizedKey(QStringLiteral("To Be Filled By O.E.M.")), "tobefilledbyoem");
    EXPECT_EQ(normalizedKey(QStringLiteral("N/A")), "na");
    EXPECT_EQ(normalizedKey(QStringLiteral("Type1 - Product")), "type1product");
    // Accented letters are dropped, not turned into their base letters: É and è vanish, and b, n,
    // e and 5 remain.
    EXPECT_EQ(normalizedKey(QString::fromUtf8("Ébène 5")), "bne5");
    EXPECT_EQ(normalizedKey(QStringLiteral(" .,;- ")), "");
}

TEST(SplitWords, AreTheRunsOfAsciiLettersAndDigits)
{
    // Letters and digits do not split from each other, so a type code stays one word and cannot
    // pass for a word of letters.
    EXPECT_EQ(splitWords(QStringLiteral("AB12CD34")), QStringList{QStringLiteral("AB12CD34")});
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(splitWords(QStringLiteral(" Orion X1-Pro, 14\" ")),
              (QStringList{QStringLiteral("Orion"), QStringLiteral("X1"), QStringLiteral("Pro"),
                           QStringLiteral("14")}));
    EXPECT_EQ(splitWords(QString::fromUtf8("Ébène")),
              (QStringList{QStringLiteral("b"), QStringLiteral("ne")}));
    EXPECT_TRUE(splitWords(QStringLiteral(" - ")).isEmpty());
}

TEST(ComposeModelName, DropsTrailingCompanySuffixes)
{
    // Suffixes go one after another from the end until a word is none: "Acme Computer Inc." loses
    // "Inc.", then "Computer". "Europe" stops this at once, so the "Inc." before it stays. A maker
    // made only of suffixes, or filler, gives an empty string, on which the choice above moves to
    // the board maker.
    const std::pair<const char*, const char*> cases[] = {
        {"Acme Widgets Co., Ltd.", "Acme Widgets"},
        {"Acme Computer Inc.", "Acme"},
        {"Computer", ""},
        {"Inc.", ""},
        {"N/A", ""},
        {"Vireo Labs, Inc.", "Vireo Labs"},
        {"Zentek  COMPUTER\tINC.", "Zentek"},
        {"Nimbus GmbH", "Nimbus"},
        {"Acme Inc. Europe", "Acme Inc. Europe"},
        {"Orion Systems;", "Orion Systems"},
        {" Nimbus ", "Nimbus"},
    };
    for (const auto& [maker, name] : cases)
        EXPECT_EQ(composeModelName(QString::fromUtf8(maker)), QString::fromUtf8(name)) << maker;
}

TEST(ReadableHostName, DropsTheLocalDomainAndTurnsDashesIntoBlanks)
{
    // Only a lower-case ".local" at the very end is removed, so "studio.LOCAL" and
    // "studio.local.lan" stay whole. Every dash becomes a blank, not just the first.
    const std::pair<const char*, const char*> cases[] = {
        {"DESKTOP-AB12CD", "DESKTOP AB12CD"},
        {"studio.local", "studio"},
        {"studio.LOCAL", "studio.LOCAL"},
        {"my-studio-pc.local", "my studio pc"},
        {"studio.local.lan", "studio.local.lan"},
        {"", ""},
    };
    for (const auto& [host, readable] : cases)
        EXPECT_EQ(readableHostName(QString::fromUtf8(host)), QString::fromUtf8(readable)) << host;
}

} // namespace
} // namespace Vonari
