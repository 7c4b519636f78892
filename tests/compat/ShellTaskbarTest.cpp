/*
 * Asks for the taskbar's position with a sized record, an unsized one, none at all and a forced
 * failure, and checks that the edge is written only on success.
 */
#include <shellapi.h>
#include <sim/Machine.h>
#include <sim/Taskbar.h>
#include <winerror.h>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

TEST(ShellTaskbar, TheEdgeIsReportedToACallerThatSizedItsRecord)
{
    APPBARDATA data{};
    data.cbSize = sizeof data;
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), UINT_PTR(TRUE));
    EXPECT_EQ(data.uEdge, UINT(ABE_BOTTOM));

    sim::setTaskbarEdge(ABE_TOP);
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), UINT_PTR(TRUE));
    EXPECT_EQ(data.uEdge, UINT(ABE_TOP));

    APPBARDATA unsized{};
    // The 99 is a marker value: finding it unchanged shows that the refused call left the record
    // alone.
    unsized.uEdge = 99;
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &unsized), UINT_PTR(FALSE));
    EXPECT_EQ(unsized.uEdge, 99u);
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, nullptr), UINT_PTR(FALSE));

    sim::failNext("SHAppBarMessage", ERROR_ACCESS_DENIED);
    data.uEdge = 99;
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), UINT_PTR(FALSE));
    EXPECT_EQ(data.uEdge, 99u);

    // The reset must undo the top edge set above.
    sim::reset();
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), UINT_PTR(TRUE));
    EXPECT_EQ(data.uEdge, UINT(ABE_BOTTOM));
}

} // namespace
} // namespace Vonari
