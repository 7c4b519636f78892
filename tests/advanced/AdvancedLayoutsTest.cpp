#include "AdvancedRun.h"

#include "support/LoginItemRegistry.h"

#include <QSignalSpy>

#include <string>

// What both layouts of the Advanced window do alike, each driven by hand: leaving without Apply
// forgets the edits, asking for the open window again keeps them, and start at sign-in applies
// at once.

namespace Vonari::AdvancedLayoutsTest {
namespace {

constexpr int kLoginRereadMs = 3000;

const char* const kLanguages[] = {"winui", "mac"};

std::string languageName(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

bool checked(QQuickItem* control)
{
    return control->property("checked").toBool();
}

struct Leaving
{
    const char* name;
    const char* language;
    void (*leave)(AdvancedRun&, QQuickWindow*);
};

void leaveByCancel(AdvancedRun& run, QQuickWindow*)
{
    AdvancedRun::click(run.cancelButton());
}

void leaveByEscape(AdvancedRun&, QQuickWindow* window)
{
    QTest::keyClick(window, Qt::Key_Escape);
}

void leaveByCaptionClose(AdvancedRun&, QQuickWindow*)
{
    AdvancedRun::click(AdvancedRun::named("captionClose"));
}

void leaveBySystemClose(AdvancedRun&, QQuickWindow* window)
{
    window->close();
}

// Escape and the caption's close belong to the Windows layout only.
const Leaving kLeavings[] = {
    {"WinuiCancel", "winui", leaveByCancel},
    {"WinuiEscape", "winui", leaveByEscape},
    {"WinuiCaptionClose", "winui", leaveByCaptionClose},
    {"WinuiSystemClose", "winui", leaveBySystemClose},
    {"MacCancel", "mac", leaveByCancel},
    {"MacSystemClose", "mac", leaveBySystemClose},
};

class AdvancedLeaving : public testing::TestWithParam<Leaving>
{
};

TEST_P(AdvancedLeaving, LeavingWithoutApplyForgetsTheEdits)
{
    const Leaving& leaving = GetParam();
    runAdvanced(leaving.language, [&leaving](AdvancedRun& run) {
        QQuickWindow* window = run.open();
        ASSERT_NE(window, nullptr);
        QQuickItem* crosshair = run.crosshairControl();
        QQuickItem* shadow = run.shadowControl();
        ASSERT_TRUE(crosshair && shadow);
        const bool crosshairShown = checked(crosshair);
        const bool shadowShown = checked(shadow);
        ASSERT_TRUE(run.editByHand());
        leaving.leave(run, window);
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_FALSE(run.tray.crosshair());
        EXPECT_FALSE(run.tray.forceRichCursor());
        EXPECT_EQ(run.tray.port(), 5901);

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(run.open(), nullptr);
        crosshair = run.crosshairControl();
        shadow = run.shadowControl();
        QQuickItem* port = AdvancedRun::named("port");
        ASSERT_TRUE(crosshair && shadow && port);
        EXPECT_EQ(checked(crosshair), crosshairShown);
        EXPECT_EQ(checked(shadow), shadowShown);
        EXPECT_EQ(port->property("text").toString(), QStringLiteral("5901"));
    });
}

INSTANTIATE_TEST_SUITE_P(EveryWay, AdvancedLeaving, testing::ValuesIn(kLeavings),
                         [](const testing::TestParamInfo<Leaving>& info) {
                             return std::string(info.param.name);
                         });

class AdvancedLayouts : public testing::TestWithParam<const char*>
{
};

// The menu's settings button while the window is open asks for it again: the window comes
// forward as it stands, with the edits and where the user put it.
TEST_P(AdvancedLayouts, AskingForTheOpenWindowAgainKeepsItsEditsAndPlace)
{
    runAdvanced(GetParam(), [](AdvancedRun& run) {
        // Counted as soon as the open has read it, long before the reading every 1500 ms.
        QSignalSpy loginReads(&run.tray, &Tray::launchAtLoginChanged);
        run.tray.focusAdv();
        ASSERT_TRUE(serveUntil([&] { return loginReads.count() > 0; }));
        EXPECT_EQ(loginReads.count(), 1) << "the first open reads the login item once";
        QQuickWindow* window = AdvancedRun::shown();
        ASSERT_NE(window, nullptr);
        QQuickItem* crosshair = run.crosshairControl();
        QQuickItem* port = AdvancedRun::named("port");
        ASSERT_TRUE(crosshair && port);
        ASSERT_TRUE(run.editByHand());
        const bool edited = checked(crosshair);
        const QPoint moved = window->position() + QPoint(40, 30);
        window->setPosition(moved);
        ASSERT_TRUE(serveUntil([&] { return window->position() == moved; }));

        loginReads.clear();
        run.tray.focusAdv();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(loginReads.count(), 0) << "not opened again";
        EXPECT_EQ(checked(crosshair), edited);
        EXPECT_EQ(port->property("text").toString(), QStringLiteral("5990"));
        // A placement asked for would have come back by the next frame.
        ASSERT_FALSE(ComponentWindow::nextFrame(window).isNull());
        EXPECT_EQ(window->position(), moved);

        AdvancedRun::click(run.applyButton());
        EXPECT_EQ(run.tray.crosshair(), edited);
        EXPECT_EQ(run.tray.port(), 5990);
    });
}

TEST_P(AdvancedLayouts, StartAtSignInAppliesAtOnceAndIsReadAgainWhileOpen)
{
    runAdvanced(GetParam(), [](AdvancedRun& run) {
        ASSERT_NE(run.open(), nullptr);
        QQuickItem* login = run.loginControl();
        ASSERT_NE(login, nullptr);
        EXPECT_FALSE(checked(login));
        AdvancedRun::click(login);
        EXPECT_TRUE(LoginItemRegistry::runValue().has_value()) << "written at once";
        EXPECT_TRUE(checked(login));
        AdvancedRun::click(run.cancelButton());
        EXPECT_EQ(run.tray.advShow(), 0);
        EXPECT_TRUE(LoginItemRegistry::runValue().has_value()) << "Cancel keeps it";
        EXPECT_TRUE(run.tray.launchAtLogin());

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(run.open(), nullptr);
        login = run.loginControl();
        ASSERT_NE(login, nullptr);
        EXPECT_TRUE(checked(login));
        LoginItemRegistry::deleteRunValue();
        EXPECT_TRUE(serveUntil([login] { return !checked(login); }, kLoginRereadMs))
            << "a Run value taken away elsewhere shows";

        // The system's approval record turned the item off: the note that says so appears.
        AdvancedRun::click(login);
        QQuickItem* approval = run.approvalNote();
        ASSERT_NE(approval, nullptr);
        EXPECT_FALSE(approval->isVisible());
        LoginItemRegistry::setApproval(LoginItemRegistry::kTurnedOff);
        EXPECT_TRUE(serveUntil([approval] { return approval->isVisible(); }, kLoginRereadMs));
    });
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, AdvancedLayouts, testing::ValuesIn(kLanguages), languageName);

} // namespace
} // namespace Vonari::AdvancedLayoutsTest
