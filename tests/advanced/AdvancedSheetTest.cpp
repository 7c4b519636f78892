/*
 * Drives the Advanced window in its "mac" layout through simulated clicks and checks the tray
 * state behind it. Each test hands runAdvanced a body that opens the window, finds controls by
 * their label or name, clicks them and compares the tray's values before and after. One setting
 * reaches the tray on the click itself, while those of the second test wait for Apply.
 */
#include "AdvancedRun.h"

#include <QScreen>

// The macOS layout of the Advanced window: the two-column sheet centred on its screen, the
// icon-position box that applies at once, the client column of compatibility mode, and Apply.

namespace Vonari::AdvancedSheetTest {
namespace {

TEST(AdvancedSheet, OpensCentredAndAppliesTheIconPositionAtOnce)
{
    runAdvanced("mac", [](AdvancedRun& run) {
        QQuickWindow* window = run.open();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->width(), 710);
        EXPECT_EQ(window->title(), QStringLiteral("Advanced"));
        const QRect area = window->screen()->availableGeometry();
        // Centres are whole pixels and may round differently for odd and even widths, so up to two
        // pixels of difference pass.
        EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 2)
            << window->geometry().x();

        QQuickItem* remember = AdvancedRun::checkBox("Remember Mac menu bar button position");
        ASSERT_NE(remember, nullptr);
        AdvancedRun::click(remember);
        EXPECT_TRUE(run.tray.rememberIconPos()) << "at once, without Apply";
        // Cancel closes the window, which advShow() reports as 0, but must not roll back the
        // setting that was already applied.
        AdvancedRun::click(run.cancelButton());
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(run.tray.rememberIconPos());
    });
}

TEST(AdvancedSheet, CompatibilityModeShowsTheClientColumnAndApplyHandsItOver)
{
    runAdvanced("mac", [](AdvancedRun& run) {
        ASSERT_NE(run.open(), nullptr);
        QQuickItem* client = AdvancedRun::named("client");
        QQuickItem* compatibility = AdvancedRun::checkBox("Debug using external VNC client");
        QQuickItem* smart = AdvancedRun::checkBox("Disable smart compression");
        QQuickItem* red = AdvancedRun::checkBox("Red");
        QQuickItem* sticky = AdvancedRun::checkBox("Sticky keys");
        // All five lookups are checked together before the first dereference below.
        ASSERT_TRUE(client && compatibility && smart && red && sticky);
        EXPECT_FALSE(client->isVisible());
        EXPECT_FALSE(smart->isVisible());

        AdvancedRun::click(compatibility);
        EXPECT_TRUE(client->isVisible());
        AdvancedRun::click(red);
        AdvancedRun::click(smart);
        AdvancedRun::click(sticky);
        EXPECT_FALSE(run.tray.compatibilityMode()) << "nothing applied yet";

        AdvancedRun::click(run.applyButton());
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(run.tray.compatibilityMode());
        EXPECT_TRUE(run.tray.grayscaleRed());
        // Ticking Red must set only its own flag and leave the general grayscale one off.
        EXPECT_FALSE(run.tray.grayscale());
        EXPECT_EQ(run.tray.trellJPG(), 0);
        EXPECT_TRUE(run.tray.stickyKeys());
    });
}

} // namespace
} // namespace Vonari::AdvancedSheetTest
