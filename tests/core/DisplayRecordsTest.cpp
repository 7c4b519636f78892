/*
 * Pins what default construction gives the two display records: a request with no fields set asks
 * for a mirror of 1584 by 1184 at scale 150, and a state has every field zero, false or empty
 * except settled, which starts true.
 */
#include "core/DisplayRequest.h"
#include "core/DisplayState.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

TEST(DisplayRecords, ARequestWithNoFieldsGivenAsksForTheDefaultMirror)
{
    const DisplayRequest request;
    EXPECT_EQ(request.requestId, 0u);
    EXPECT_TRUE(request.origin.empty());
    EXPECT_FALSE(request.enabled);
    EXPECT_EQ(request.width, 1584);
    EXPECT_EQ(request.height, 1184);
    EXPECT_FALSE(request.hidpi);
    EXPECT_TRUE(request.mirror);
    EXPECT_EQ(request.scale, 150);
}

TEST(DisplayRecords, TheResetStateIsEmptyButSettled)
{
    const DisplayState reset;
    EXPECT_TRUE(reset.settled);
    DisplayState unsettled = reset;
    unsettled.settled = false;
    // Every other field zero, false or empty: a state with only settled cleared equals one
    // whose fields were all cleared by hand.
    DisplayState cleared;
    // Starts from the defaults too, so a field added to DisplayState must also be cleared here;
    // otherwise both sides keep its default and the comparison cannot tell.
    cleared.settled = false;
    cleared.enabled = cleared.hidpi = cleared.mirror = cleared.extraFlag = cleared.standin = false;
    cleared.requestId = cleared.extraId1 = cleared.extraId2 = 0;
    cleared.width = cleared.height = cleared.scale = 0;
    cleared.targetId = cleared.primaryTargetId = 0;
    cleared.extraInt1 = cleared.extraInt2 = cleared.extraInt3 = cleared.extraInt4 = 0;
    cleared.extraReal1 = cleared.extraReal2 = 0.0;
    cleared.extraText1.clear();
    cleared.extraText2.clear();
    cleared.extraText3.clear();
    EXPECT_EQ(unsettled, cleared);
}

} // namespace
} // namespace Vonari
