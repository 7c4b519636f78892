/*
 * Drives the two notice dialogs in a real QML page whose backend is the inherited tray controller.
 * A test stages facts on the controller, waits until the dialog has drawn, reads its texts and
 * buttons by object name, then clicks and checks the controller's flags and signals. The flags are
 * read straight after a click, while the window's own hiding is waited for. Paragraphs and
 * dead-end lines are collected separately, so a test can tell which of the two layouts is on show.
 */
#include "WindowsTray.h"

#include "support/ComponentWindow.h"
#include "support/WaitUntil.h"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The port-conflict and USB-driver notices over a real controller, staged as the stage tool
// stages them: what each state says and offers, and where each button leads.

namespace Vonari {
namespace NoticeWindowTest {
namespace {

// Both dialogs live in one page, so a test can also check that showing one leaves the other
// hidden.
constexpr char kNoticePage[] =
    "import QtQuick\nWindow { width: 100; height: 60\n PortConflict {}\n UsbNotice {}\n}\n";

class NoticeWindowTest : public WindowsTrayTest
{
protected:
    void SetUp() override
    {
        // The controller is published before the page loads, so that the dialogs' bindings find it
        // when they are first evaluated. load answers with the error text, and an empty one means
        // success.
        page = std::make_unique<ComponentWindow>(QStringLiteral("mac"), false);
        page->publish(QStringLiteral("backend"), &tray);
        ASSERT_EQ(page->load(kNoticePage), QString());
    }

    QQuickWindow* dialog(const char* name) const { return page->innerWindow(name); }

    // Needs a dialog that exists: the pointer is not checked here, unlike in part and drawn.
    QString heading(const char* name) const { return dialog(name)->property("heading").toString(); }

    // Stages a holder of port 5901 as the stage tool does and shows the notice for it.
    bool showConflict(const char* processName, bool ours, bool sameUser, bool killFailed,
                      bool killSuccess = false)
    {
        tray.stagePortConflict(QString::fromLatin1(processName), QStringLiteral("ana"), ours,
                               sameUser, killFailed, 5901, killSuccess);
        // Presenting comes after staging, since the staged facts do not open the dialog by
        // themselves.
        tray.presentPortConflict(false);
        return drawn("conflict");
    }

    // Waits until the dialog shows and has drawn.
    bool drawn(const char* name)
    {
        // The order of the three checks counts: a missing dialog fails at once, and a frame is
        // asked for only when the window is visible. A null frame means that nothing was drawn, so
        // texts and positions are read only after a real one.
        QQuickWindow* window = dialog(name);
        return window != nullptr && serveUntil([&] { return window->isVisible(); })
            && !ComponentWindow::nextFrame(window).isNull();
    }

    // Null when the dialog or the part is missing; the search goes through all levels below the
    // window.
    QQuickItem* part(const char* dialogName, const char* partName) const
    {
        QQuickWindow* window = dialog(dialogName);
        return window ? window->findChild<QQuickItem*>(QLatin1String(partName)) : nullptr;
    }

    // The texts of the paragraphs the dialog shows outside its dead end, in the order drawn.
    QStringList paragraphs(const char* dialogName) const
    {
        QStringList texts;
        collectParagraphs(dialog(dialogName)->contentItem(), texts);
        return texts;
    }

    // Walks the items depth first. A hidden item is skipped with everything under it, and a
    // paragraph ends its branch, so nested items add no text of their own. The dead end is left
    // out because deadEndLines reads it.
    static void collectParagraphs(QQuickItem* item, QStringList& texts)
    {
        for (QQuickItem* child : item->childItems()) {
            if (!child->isVisible() || child->objectName() == QLatin1String("deadEnd"))
                continue;
            if (child->objectName() == QLatin1String("paragraph"))
                texts << child->property("text").toString();
            else
                collectParagraphs(child, texts);
        }
    }

    // Looks at the dead end's direct children only, and gives an empty list while the dead end is
    // missing or hidden.
    QStringList deadEndLines(const char* dialogName) const
    {
        QQuickItem* deadEnd = part(dialogName, "deadEnd");
        if (deadEnd == nullptr || !deadEnd->isVisible())
            return {};
        QStringList texts;
        for (QQuickItem* item : deadEnd->childItems()) {
            if (item->objectName() == QLatin1String("paragraph"))
                texts << item->property("text").toString();
        }
        return texts;
    }

    // A missing or hidden box gives an empty string, so comparing with an empty string is how the
    // tests say that no command is on offer.
    QString commandOf(const char* dialogName) const
    {
        QQuickItem* box = part(dialogName, "commandBox");
        return box != nullptr && box->isVisible()
                 ? part(dialogName, "commandText")->property("text").toString()
                 : QString();
    }

    // A failed assertion here leaves only this helper; the calling test goes on to its own checks.
    void click(const char* dialogName, const char* button)
    {
        QQuickItem* target = part(dialogName, button);
        ASSERT_TRUE(target && target->isVisible() && target->isEnabled()) << button;
        // The mouse event takes window coordinates, so the item's centre is mapped to the scene
        // first: an unscaled 80 by 30 button whose corner is at (10, 20) is clicked at (50, 35).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(dialog(dialogName), Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<ComponentWindow> page;
};

// The state of both buttons copied at one moment; it does not follow later changes in the dialog.
struct ButtonsShown
{
    QString primary;
    bool primaryEnabled;
    bool secondaryShown;
    bool secondaryEnabled;
};

// Both items must exist, as neither is checked for null.
ButtonsShown buttonsOf(QQuickItem* primary, QQuickItem* secondary)
{
    return {primary->property("content").toString(), primary->isEnabled(), secondary->isVisible(),
            secondary->isEnabled()};
}

TEST_F(NoticeWindowTest, ConflictExplainsTheHolderAndOffersToEndIt)
{
    tray.stagePortConflict(QStringLiteral("node.exe"), QStringLiteral("ana"), false, true, false,
                           5901);
    EXPECT_FALSE(dialog("conflict")->isVisible()) << "staged facts alone show nothing";
    tray.presentPortConflict(false);
    ASSERT_TRUE(drawn("conflict"));
    EXPECT_EQ(heading("conflict"),
              QStringLiteral("Another app prevented Brevane Link from starting"));
    EXPECT_EQ(paragraphs("conflict").size(), 2);
    EXPECT_TRUE(paragraphs("conflict").value(0).contains(QLatin1String("node.exe")));
    const ButtonsShown buttons = buttonsOf(part("conflict", "primary"), part("conflict", "secondary"));
    EXPECT_EQ(buttons.primary, QStringLiteral("Force quit other app"));
    EXPECT_TRUE(buttons.primaryEnabled && buttons.secondaryShown && buttons.secondaryEnabled);
    EXPECT_EQ(part("conflict", "secondary")->property("content").toString(), QStringLiteral("Not now"));
    EXPECT_EQ(commandOf("conflict"), QString());

    click("conflict", "secondary");
    EXPECT_FALSE(tray.portConflictShow());
    EXPECT_TRUE(serveUntil([&] { return !dialog("conflict")->isVisible(); }));
    EXPECT_TRUE(tray.hasPortConflict()) << "dismissing resolves nothing";
}

TEST_F(NoticeWindowTest, OwnCopyOffersContinueAndNamesTheSupportAddress)
{
    ASSERT_TRUE(showConflict("Vonari.exe", true, true, false));
    EXPECT_EQ(heading("conflict"),
              QStringLiteral("There are two copies of Brevane Link running"));
    EXPECT_EQ(part("conflict", "primary")->property("content").toString(), QStringLiteral("Continue"));
    EXPECT_TRUE(paragraphs("conflict").join(u' ').contains(QLatin1String("support@brevane.com")));
}

TEST_F(NoticeWindowTest, FailedKillShowsTheCommandAndRetries)
{
    // Another user's program whose ending has failed: the last flag is what brings up the dead
    // end.
    ASSERT_TRUE(showConflict("node.exe", false, false, true));
    EXPECT_EQ(heading("conflict"),
              QStringLiteral("The other app couldn't be closed."));
    // Empty although the dialog has text, because the dead end's lines are not counted among the
    // paragraphs.
    EXPECT_EQ(paragraphs("conflict"), QStringList());
    EXPECT_EQ(deadEndLines("conflict"),
              QStringList({QStringLiteral("Please report this problem to <b>support@brevane.com</b>."),
                           QStringLiteral("<b>Continue manually:</b> open Command Prompt and run "
                                          "this command, then click Retry.")}));
    // No process id was passed in, so 4242 is the one that staging gives the holder.
    EXPECT_EQ(commandOf("conflict"), QStringLiteral("taskkill /F /PID 4242"));
    EXPECT_EQ(part("conflict", "primary")->property("content").toString(), QStringLiteral("Retry"));
    EXPECT_TRUE(part("conflict", "secondary")->isVisible());

    // The spy must be listening before the click, or the signal would be missed.
    QSignalSpy retry(&tray, &Tray::reqRetryAfterPortConflict);
    click("conflict", "primary");
    EXPECT_EQ(retry.count(), 1);
    EXPECT_TRUE(tray.portConflictLoading());
    const ButtonsShown busy = buttonsOf(part("conflict", "primary"), part("conflict", "secondary"));
    EXPECT_FALSE(busy.primaryEnabled) << "both buttons wait while the port is tried again";
    EXPECT_FALSE(busy.secondaryEnabled);
    EXPECT_EQ(commandOf("conflict"), QString()) << "the dead end goes with the facts";
}

TEST_F(NoticeWindowTest, AfterAnEndedHolderOnlyContinueLeadsOn)
{
    // The holder is ended here, the fifth argument, so the retry needs no further kill.
    ASSERT_TRUE(showConflict("node.exe", false, true, false, true));
    EXPECT_EQ(heading("conflict"), QStringLiteral("Other app closed"));
    EXPECT_EQ(paragraphs("conflict"), QStringList{QStringLiteral("Starting Brevane Link again.")});
    EXPECT_EQ(part("conflict", "primary")->property("content").toString(), QStringLiteral("Continue"));
    EXPECT_FALSE(part("conflict", "secondary")->isVisible()) << "no Not now after success";

    QSignalSpy retry(&tray, &Tray::reqRetryAfterPortConflict);
    click("conflict", "primary");
    EXPECT_EQ(retry.count(), 1);
}

TEST_F(NoticeWindowTest, UnknownHolderGoesStraightToTheRetry)
{
    // Nothing on the machine holds the port, so no owner is found to end.
    int port = 0;
    {
        // Port 0 lets the system pick a free port. The inner scope closes the probe again, so the
        // number is known but nobody listens on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
        port = probe.serverPort();
    }
    // Unlike the staging call, this one is given only the port, and the process id 0 below stands
    // for a holder that was not found.
    tray.setPortConflict(port);
    ASSERT_EQ(tray.conflictPid(), 0);
    tray.presentPortConflict(false);
    ASSERT_TRUE(drawn("conflict"));
    QSignalSpy retry(&tray, &Tray::reqRetryAfterPortConflict);
    click("conflict", "primary");
    EXPECT_EQ(retry.count(), 1);
    EXPECT_FALSE(tray.conflictKillSuccess()) << "nothing ended, no success claimed";
    EXPECT_FALSE(part("conflict", "primary")->isEnabled());
}

TEST_F(NoticeWindowTest, FailedUsbInstallShowsTheCommandAndOnlyOk)
{
    // The USB notice needs no separate call to present it; true stages the failed install and
    // false the successful one.
    tray.stageUsbNotice(true);
    ASSERT_TRUE(drawn("usbnotice"));
    EXPECT_EQ(heading("usbnotice"),
              QStringLiteral("The USB driver couldn't be installed."));
    EXPECT_EQ(commandOf("usbnotice"), tray.usbNoticeCommand());
    EXPECT_FALSE(tray.usbNoticeCommand().isEmpty());
    // value(1) is the second line, and it gives an empty string rather than failing if the list is
    // shorter.
    EXPECT_EQ(deadEndLines("usbnotice").value(1),
              QStringLiteral("<b>Install it manually:</b> open Command Prompt as an administrator "
                             "and run this command."));
    EXPECT_EQ(paragraphs("usbnotice"), QStringList());
    EXPECT_EQ(part("usbnotice", "primary")->property("content").toString(), QStringLiteral("OK"));
    EXPECT_FALSE(part("usbnotice", "secondary")->isVisible());

    click("usbnotice", "primary");
    EXPECT_FALSE(tray.usbNoticeShow());
    EXPECT_TRUE(serveUntil([&] { return !dialog("usbnotice")->isVisible(); }));
}

TEST_F(NoticeWindowTest, StagedUsbDriverAsksForTheTabletsApp)
{
    tray.stageUsbNotice(false);
    ASSERT_TRUE(drawn("usbnotice"));
    EXPECT_EQ(heading("usbnotice"), QStringLiteral("USB driver installed"));
    EXPECT_EQ(paragraphs("usbnotice"),
              QStringList{QStringLiteral("Reconnect your KV-4 and open the <b>Glance</b> app on it "
                                         "to finish setting up the cable.")});
    EXPECT_EQ(commandOf("usbnotice"), QString());
    EXPECT_EQ(dialog("conflict")->isVisible(), false);
}

TEST_F(NoticeWindowTest, ClosingTheWindowDismissesIt)
{
    tray.stageUsbNotice(false);
    ASSERT_TRUE(drawn("usbnotice"));
    // Closing the window goes past the dialog's buttons, so this checks that the controller's flag
    // follows the window too and does not stay set with nothing on screen.
    dialog("usbnotice")->close();
    EXPECT_FALSE(tray.usbNoticeShow());
    ASSERT_TRUE(showConflict("node.exe", false, true, false));
    dialog("conflict")->close();
    EXPECT_FALSE(tray.portConflictShow());
}

} // namespace
} // namespace NoticeWindowTest
} // namespace Vonari
