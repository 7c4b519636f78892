#include "AdvancedRun.h"

#include <QScreen>

// The macOS layout of the Advanced window: the two-column sheet centred on its screen, the
// icon-position box that applies at once, the client column of compatibility mode, and Apply.

namespace Vonari::AdvancedSheetTest {
namespace {

QQuickItem* box(const char* text)
{
    for (QQuickItem* item : AdvancedRun::items()) {
        if (item->property("text").toString() == QLatin1String(text) && item->property("checked").isValid())
            return item;
    }
    return nullptr;
}

TEST(AdvancedSheet, OpensCentredAndAppliesTheIconPositionAtOnce)
{
    runAdvanced("mac", [](AdvancedRun& run) {
        QQuickWindow* window = run.open();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->width(), 710);
        EXPECT_EQ(window->title(), QStringLiteral("Advanced"));
        const QRect area = window->screen()->availableGeometry();
        EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 2)
            << window->geometry().x();

        QQuickItem* remember = box("Remember Mac menu bar button position");
        ASSERT_NE(remember, nullptr);
        AdvancedRun::click(remember);
        EXPECT_TRUE(run.tray.rememberIconPos()) << "at once, without Apply";
        AdvancedRun::click(AdvancedRun::named("cancel"));
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(run.tray.rememberIconPos());
    });
}

TEST(AdvancedSheet, CompatibilityModeShowsTheClientColumnAndApplyHandsItOver)
{
    runAdvanced("mac", [](AdvancedRun& run) {
        ASSERT_NE(run.open(), nullptr);
        QQuickItem* client = AdvancedRun::named("client");
        ASSERT_NE(client, nullptr);
        EXPECT_FALSE(client->isVisible());
        EXPECT_FALSE(box("Disable smart compression")->isVisible());

        AdvancedRun::click(box("Debug using external VNC client"));
        EXPECT_TRUE(client->isVisible());
        QQuickItem* red = box("Red");
        ASSERT_NE(red, nullptr);
        AdvancedRun::click(red);
        AdvancedRun::click(box("Disable smart compression"));
        AdvancedRun::click(box("Sticky keys"));
        EXPECT_FALSE(run.tray.compatibilityMode()) << "nothing applied yet";

        AdvancedRun::click(AdvancedRun::named("apply"));
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(run.tray.compatibilityMode());
        EXPECT_TRUE(run.tray.grayscaleRed());
        EXPECT_FALSE(run.tray.grayscale());
        EXPECT_EQ(run.tray.trellJPG(), 0);
        EXPECT_TRUE(run.tray.stickyKeys());
    });
}

} // namespace
} // namespace Vonari::AdvancedSheetTest
