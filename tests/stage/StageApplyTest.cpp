/*
 * Stages scenarios by index on a StagedTray and reads the outcome back through the Tray getters.
 * The first test walks the whole table on one shared controller, so a value that one scenario
 * fails to reset shows up as a mismatch in a later row. The other tests jump to single indexes for
 * conflict, notice and menu details that the table has no column for. The indexes are literals, so
 * a scenario inserted or moved in TrayStage means moving the rows and the indexes here with it.
 */
#include "StagedTray.h"

#include "diagnostics/TrayStage.h"

#include <gtest/gtest.h>

#include <iterator>

// Each scenario staged through the real engine host's parser and the start-up's wiring, leaves
// the controller in the state its lines describe, whatever the scenario before it left.

namespace Vonari {
namespace {

// Expected in every row whose usbFault is 0: without a fault the controller still gives this text,
// not an empty one.
const char kNoFault[] = "No fault.";
const char kDriverText[] =
    "Your KV-4 needs the Brevane Link USB driver before it can connect over the cable.";

// What the controller shows after a scenario; -1 leaves a level unchecked.
struct StagedState
{
    int clients;
    int backlight;
    int warmth; // -1: no warmth control
    bool portrait;
    int support;
    int usbStage;
    int usbFault;
    // In this table true exactly where usbFault is 2.
    bool remediable;
    const char* usbMessage; // null: not checked
    bool beacon;
    // Whether the conflict window is open, not whether a conflict is recorded; hasPortConflict()
    // is read in a later test.
    bool conflict;
    bool usbNotice;
};

// In table order, each staged after the one before it.
constexpr StagedState kStagedStates[] = {
    {0, -1, -1, false, 0, 2, 0, false, kNoFault, true, false, false},
    {1, 62, -1, false, 0, 7, 0, false, kNoFault, true, false, false},
    {1, 80, 45, false, 0, 0, 0, false, kNoFault, true, false, false},
    {1, 50, -1, true, 0, 0, 0, false, kNoFault, true, false, false},
    {2, 50, -1, false, 0, 0, 0, false, kNoFault, true, false, false},
    {1, -1, -1, false, 1, 0, 0, false, kNoFault, true, false, false},
    {1, -1, -1, false, 2, 0, 0, false, kNoFault, true, false, false},
    {0, -1, -1, false, 0, 9, 2, true, kDriverText, true, false, false},
    {0, -1, -1, false, 0, 9, 3, false, "Another program is using the KV-4's USB connection.", true,
     false, false},
    {0, -1, -1, false, 0, 9, 6, false, "The KV-4 did not accept the USB connection.", true, false,
     false},
    {1, 50, -1, false, 0, 9, 7, false, "The USB connection dropped.", true, false, false},
    {1, 70, -1, false, 0, 8, 0, false, kNoFault, true, false, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, true, true, false},
    {0, -1, -1, false, 0, 9, 2, true, kDriverText, true, false, true},
    {0, -1, -1, false, 0, 9, 2, true, kDriverText, true, false, true},
    {0, -1, -1, false, 0, 0, 0, false, kNoFault, false, false, false},
    {0, -1, -1, false, 0, 9, 2, true, nullptr, true, false, false},
};
// The loop below runs to a literal 22, so a missing row would be read past the end of the array.
static_assert(std::size(kStagedStates) == 22);

TEST(StageApplyTest, EveryScenarioLeavesTheStateItsLinesDescribe)
{
    StagedTray staged;
    Tray& tray = staged.tray();
    for (int index = 0; index < 22; ++index) {
        TrayStage::apply(staged.stage(), index);
        const StagedState& expected = kStagedStates[index];
        // A failed EXPECT does not stop the loop, so the title in the trace tells which pass it
        // came from.
        SCOPED_TRACE(TrayStage::scenarios().at(index).title.toStdString());
        EXPECT_EQ(tray.state(), Tray::Running);
        EXPECT_EQ(tray.realIP(), QStringLiteral("192.168.1.24"));
        EXPECT_EQ(tray.clients(), expected.clients);
        if (expected.backlight >= 0) {
            EXPECT_EQ(tray.backlight(), expected.backlight);
        }
        // Unlike a backlight of -1, a warmth of -1 is still a check: hasWarmth() must be 0. Row 2
        // expects 1 and a level of 45, and row 3 expects 0 again, so the control has to go away.
        EXPECT_EQ(tray.hasWarmth(), expected.warmth >= 0 ? 1 : 0);
        if (expected.warmth >= 0) {
            EXPECT_EQ(tray.warmth(), expected.warmth);
        }
        EXPECT_EQ(tray.portrait(), expected.portrait ? 1 : 0);
        EXPECT_EQ(tray.displaySupport(), expected.support);
        EXPECT_EQ(tray.usbStage(), expected.usbStage);
        EXPECT_EQ(tray.usbFault(), expected.usbFault);
        EXPECT_EQ(tray.usbRemediable(), expected.remediable);
        if (expected.usbMessage != nullptr) {
            EXPECT_EQ(tray.usbMessage(), QString::fromUtf8(expected.usbMessage));
        }
        EXPECT_EQ(tray.beaconSupported(), expected.beacon);
        EXPECT_EQ(tray.portConflictShow(), expected.conflict);
        EXPECT_EQ(tray.usbNoticeShow(), expected.usbNotice);
    }
    // Reads what index 21 left behind, so it must stay after the loop. That row has a null
    // usbMessage, and checking the ending here catches a text that was cut short.
    EXPECT_TRUE(tray.usbMessage().endsWith(QStringLiteral("every account on this computer.")));
}

// Rows 12 to 17 of the table are identical, so only these getters can tell one port conflict
// scenario from another.
TEST(StageApplyTest, PortConflictScenariosStageTheirFacts)
{
    StagedTray staged;
    Tray& tray = staged.tray();
    TrayStage::apply(staged.stage(), 15);
    EXPECT_EQ(tray.conflictProcessName(), QStringLiteral("Brevane Link"));
    EXPECT_EQ(tray.conflictProcessUser(), QStringLiteral("guest"));
    EXPECT_TRUE(tray.conflictIsVonari());
    EXPECT_FALSE(tray.conflictIsSameUser());
    EXPECT_EQ(tray.conflictPort(), 5900);
    TrayStage::apply(staged.stage(), 16);
    EXPECT_EQ(tray.conflictProcessName(), QStringLiteral("Other Display App"));
    EXPECT_TRUE(tray.conflictKillFailed());
    EXPECT_FALSE(tray.conflictKillSuccess());
    // Staged straight after the failed kill of index 16: the failure flag must be cleared, not
    // just the success flag set.
    TrayStage::apply(staged.stage(), 17);
    EXPECT_FALSE(tray.conflictKillFailed());
    EXPECT_TRUE(tray.conflictKillSuccess());
    TrayStage::apply(staged.stage(), 19);
    EXPECT_TRUE(tray.usbNoticeFailed());
    EXPECT_FALSE(tray.usbNoticeCommand().isEmpty());
}

TEST(StageApplyTest, ConflictWindowClosesTheMenuAndAMenuScenarioHidesIt)
{
    StagedTray staged;
    Tray& tray = staged.tray();
    // The menu is opened first so that the 0 read below is a change the conflict made and not the
    // starting value.
    tray.setMenuShow(true);
    TrayStage::apply(staged.stage(), 12);
    EXPECT_TRUE(tray.portConflictShow());
    EXPECT_EQ(tray.menuShow(), 0);
    TrayStage::apply(staged.stage(), 1);
    EXPECT_FALSE(tray.portConflictShow());
    EXPECT_FALSE(tray.hasPortConflict());

    TrayStage::apply(staged.stage(), 18);
    EXPECT_TRUE(tray.usbNoticeShow());
    TrayStage::apply(staged.stage(), 0);
    EXPECT_FALSE(tray.usbNoticeShow());
}

TEST(StageApplyTest, IndexOutOfRangeStagesNothing)
{
    StagedTray staged;
    Tray& tray = staged.tray();
    // Gives the bad indexes something to disturb. A fall back to scenario 0 would read 0 clients
    // and USB stage 2 in place of the 1 and 7 expected below.
    TrayStage::apply(staged.stage(), 1);
    for (const int index : {-1, 22})
        TrayStage::apply(staged.stage(), index);
    EXPECT_EQ(tray.clients(), 1);
    EXPECT_EQ(tray.usbStage(), 7);
}

} // namespace
} // namespace Vonari
