#include "TrayFixture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The window invokables QML calls, each one call into the native helpers. This program has no
// GUI application, so the objects QML would hand over are no windows here: the helpers are
// given none, except the drag, which takes any object.

namespace Vonari {
namespace {

using WindowCalls = std::vector<std::string>;

class TrayWindowCallsTest : public TrayFixture
{
protected:
    TrayWindowCallsTest()
    {
        build();
        object.setObjectName(QStringLiteral("menu"));
    }

    QObject object;
};

TEST_F(TrayWindowCallsTest, EachWindowInvokableIsOneNativeCall)
{
    const struct
    {
        const char* invokable;
        std::function<void(Tray&, QObject*)> call;
        WindowCalls expected;
    } cases[] = {
        {"styleMenu", [](Tray& t, QObject* o) { t.styleMenu(o); }, {"styleMenu"}},
        {"styleAdv", [](Tray& t, QObject* o) { t.styleAdv(o); }, {"styleDialog"}},
        {"dragWindow", [](Tray& t, QObject* o) { t.dragWindow(o); }, {"dragWindow menu"}},
        {"sizeMenu", [](Tray& t, QObject*) { t.sizeMenu(360, 480); }, {"sizeMenu 360 480"}},
        {"showMenu", [](Tray& t, QObject* o) { t.showMenu(o); }, {"showMenu"}},
        {"hideMenu", [](Tray& t, QObject*) { t.hideMenu(); }, {"closeMenu"}},
        {"showAdv", [](Tray& t, QObject* o) { t.showAdv(o); }, {"showWindow"}},
        {"centerAdv", [](Tray& t, QObject* o) { t.centerAdv(o); }, {"centerWindow"}},
        {"hideAdv", [](Tray& t, QObject* o) { t.hideAdv(o); }, {"hideWindow"}},
        {"styleDebug", [](Tray& t, QObject* o) { t.styleDebug(o); }, {"placeTopLeft"}},
        {"styleSetup", [](Tray& t, QObject* o) { t.styleSetup(o); }, {"styleSetup"}},
        {"styleGuide", [](Tray& t, QObject* o) { t.styleGuide(o); }, {"coverWorkArea"}},
        {"getIconX", [](Tray& t, QObject*) { EXPECT_EQ(t.getIconX(), -1); }, {"iconX"}},
        {"isIconSuspect", [](Tray& t, QObject*) { EXPECT_FALSE(t.isIconSuspect()); },
         {"iconSuspect"}},
        // Nothing shows the guide on this platform, so there is none to hide.
        {"hideGuide", [](Tray& t, QObject*) { t.hideGuide(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invokable);
        nativeCalls().clear();
        c.call(*tray, &object);
        EXPECT_EQ(nativeCalls(), c.expected);
    }
}

} // namespace
} // namespace Vonari
