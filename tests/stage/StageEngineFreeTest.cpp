#include "StagedTray.h"

#include "common/LoginItem.h"
#include "diagnostics/TrayStage.h"
#include "support/ServerFolder.h"

#include <gtest/gtest.h>

#include <vector>

// The stage shows each scenario without any server: whatever its windows' buttons ask of the
// controller, no process starts, no process is ended and no setting or login item changes.

namespace Vonari {
namespace {

// Every act a staged window offers, as its buttons call the controller.
void pressEveryButton(Tray& tray)
{
    tray.killConflictingProcess();
    tray.confirmKillSuccess();
    tray.retryFromPortConflict();
    tray.installUsbDriver();
    tray.installDisplayDriver();
    tray.repairDisplayDriver();
    // Advanced's Apply with a new port, which restarts a server that runs.
    tray.applySettings(tray.port() + 1, !tray.trellJPG(), tray.videoCodec(),
                       tray.forceRichCursor(), tray.crosshair(), tray.compatibilityMode(),
                       tray.serverSideCursor(), tray.grayscale(), tray.grayscaleRed(),
                       tray.swapModifiers(), tray.clipboard(), tray.stickyKeys(),
                       tray.fineScrolling(), tray.scrollInvertY(), tray.scrollInvertX(),
                       tray.altBigText(), tray.appleScale());
    tray.setLaunchAtLogin(!tray.launchAtLogin());
    tray.setRememberIconPos(!tray.rememberIconPos());
    tray.startServer();
    tray.restartServer();
    tray.stopServer();
}

TEST(StageEngineFree, EveryScenariosButtonsStartNoProcessAndStoreNothing)
{
    StagedTray staged;
    Tray& tray = staged.tray();
    const QByteArray storedBefore = staged.storedBytes();
    const qint32 loginItemBefore = loginItemStatus();
    // The suite's own, such as its X display.
    const std::vector<pid_t> childrenBefore = childProcesses();
    for (int index = 0; index < TrayStage::scenarios().size(); ++index) {
        SCOPED_TRACE(TrayStage::scenarios().at(index).title.toStdString());
        TrayStage::apply(staged.stage(), index);
        pressEveryButton(tray);
        EXPECT_EQ(childProcesses(), childrenBefore);
        EXPECT_FALSE(staged.host().isRunning());
        EXPECT_FALSE(tray.usbInstalling());
        EXPECT_FALSE(tray.displayInstalling());
        EXPECT_FALSE(tray.displayRepairing());
    }
    EXPECT_EQ(staged.storedBytes(), storedBefore);
    EXPECT_EQ(loginItemStatus(), loginItemBefore);
}

} // namespace
} // namespace Vonari
