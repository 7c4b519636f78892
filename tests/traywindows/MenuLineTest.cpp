/*
 * Reports each menu state twice, through noteMenuVisible and then setMenuShow, and expects the
 * repeat to add nothing: four calls give two log lines and two signals.
 */
#include "WindowsTray.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

// The menu's visibility as the popup reports it, in the tray log.

namespace Vonari {
namespace {

class MenuLineTest : public WindowsTrayTest
{
};

TEST_F(MenuLineTest, EachChangeIsOneLineAndOneSignal)
{
    int changes = 0;
    QObject::connect(&tray, &Tray::menuShowChanged, [&changes] { ++changes; });
    const LogLines log;
    tray.noteMenuVisible(true);
    tray.setMenuShow(true);
    tray.noteMenuVisible(false);
    tray.setMenuShow(false);
    // Comparing the whole list fixes the order as well, up before down.
    const QStringList menuLines = log.texts().filter(QStringLiteral("menu "));
    EXPECT_EQ(menuLines, (QStringList{LogLines::line(TrayLog::Info, "tray", QStringLiteral("menu up")),
                                      LogLines::line(TrayLog::Info, "tray", QStringLiteral("menu down"))}));
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace Vonari
