#pragma once

#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace Vonari {

// The Advanced window as the controller builds it from "qrc:/qml/Advanced.qml", in an engine
// with the skin of one design language, over a controller with a settings store of its own. The
// scheme is dark: its light text reads against the black that an X server without a compositor
// shows through the window's material.
class AdvancedRun
{
public:
    explicit AdvancedRun(const char* language)
        : page(QString::fromLatin1(language), false)
        , winui(QLatin1String(language) == QLatin1String("winui"))
    {
        page.publish(QStringLiteral("backend"), &tray);
        tray.setEngine(&page.engine());
    }

    ~AdvancedRun()
    {
        tray.setAdvShow(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AdvancedRun(const AdvancedRun&) = delete;
    AdvancedRun& operator=(const AdvancedRun&) = delete;

    // Opens the window as the menu's settings button does and waits until it shows.
    QQuickWindow* open()
    {
        tray.focusAdv();
        return shown();
    }

    // The window the controller built once it shows, or null.
    static QQuickWindow* shown()
    {
        QQuickWindow* built = window();
        if (built == nullptr || !serveUntil([built] { return built->isExposed(); }, 10000))
            return nullptr;
        return built;
    }

    // The window the controller built, or null.
    static QQuickWindow* window()
    {
        for (QWindow* each : QGuiApplication::allWindows()) {
            if (each->objectName() == QStringLiteral("advanced"))
                return qobject_cast<QQuickWindow*>(each);
        }
        return nullptr;
    }

    // The item that carries the id, or null.
    static QQuickItem* withId(const char* a11yId)
    {
        QQuickWindow* shown = window();
        return shown ? findId(shown->contentItem(), QLatin1String(a11yId)) : nullptr;
    }

    // Every item the window draws, those of repeaters too, for what carries no id.
    static QList<QQuickItem*> items()
    {
        QList<QQuickItem*> found;
        if (QQuickWindow* shown = window())
            collect(shown->contentItem(), found);
        return found;
    }

    static QQuickItem* named(const char* objectName)
    {
        QQuickWindow* shown = window();
        return shown ? shown->findChild<QQuickItem*>(QLatin1String(objectName)) : nullptr;
    }

    // A click in the middle of an item, as the pointer gives it, once the window has laid out
    // what an earlier click changed: an item's place is only known then.
    static void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(QQuickTest::qWaitForPolish(item->window()));
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, middle.toPoint());
    }

    // The control of the row with the id: the item in the row that asks for a change.
    static QQuickItem* controlOf(const char* a11yId)
    {
        QQuickItem* found = withId(a11yId);
        if (found == nullptr || found->metaObject()->indexOfSignal("requested(bool)") >= 0)
            return found;
        for (QQuickItem* inner : found->findChildren<QQuickItem*>()) {
            if (inner->metaObject()->indexOfSignal("requested(bool)") >= 0)
                return inner;
        }
        return nullptr;
    }

    // Asks a switch for the other state, as a click on it does.
    static void flip(const char* a11yId)
    {
        QQuickItem* control = controlOf(a11yId);
        ASSERT_NE(control, nullptr) << a11yId;
        QMetaObject::invokeMethod(control, "requested",
                                  Q_ARG(bool, !control->property("on").toBool()));
    }

    static bool shows(const char* a11yId)
    {
        QQuickItem* found = withId(a11yId);
        return found != nullptr && found->isVisible();
    }

    // The macOS layout's check box or radio button with the text, or null.
    static QQuickItem* checkBox(const char* text)
    {
        for (QQuickItem* item : items()) {
            if (item->property("text").toString() == QLatin1String(text)
                && item->property("checked").isValid())
                return item;
        }
        return nullptr;
    }

    // Types the digits over the port field's text, as the keyboard does.
    static testing::AssertionResult typePort(const char* digits)
    {
        QQuickItem* port = named("port");
        if (port == nullptr)
            return testing::AssertionFailure() << "no port field";
        port->forceActiveFocus();
        QTest::keyClick(port->window(), Qt::Key_A, Qt::ControlModifier);
        for (const char* digit = digits; *digit != '\0'; ++digit)
            QTest::keyClick(port->window(), *digit);
        const QString typed = port->property("text").toString();
        if (typed != QLatin1String(digits))
            return testing::AssertionFailure() << "the port field reads " << typed.toStdString();
        return testing::AssertionSuccess();
    }

    // The controls both layouts have, each as its layout shows it; null when missing. Both
    // layouts' switches and boxes show their state as "checked".
    QQuickItem* crosshairControl() const
    {
        return winui ? controlOf("adv.crosshair") : checkBox("Non-changing cursor appearance");
    }

    QQuickItem* shadowControl() const
    {
        return winui ? controlOf("adv.cursorShadow") : checkBox("Disable cursor shadow");
    }

    QQuickItem* loginControl() const
    {
        return winui ? controlOf("adv.launchAtLogin") : named("launchAtLogin");
    }

    QQuickItem* cancelButton() const { return winui ? withId("adv.cancel") : named("cancel"); }

    QQuickItem* applyButton() const { return winui ? withId("adv.apply") : named("apply"); }

    // What says that the system waits to approve the login item, or null.
    QQuickItem* approvalNote() const
    {
        const char* property = winui ? "title" : "text";
        const QLatin1String words(winui ? "Waiting for permission to run in the background"
                                        : "Waiting for permission to run in the background.");
        for (QQuickItem* item : items()) {
            if (item->property(property).toString() == words)
                return item;
        }
        return nullptr;
    }

    // Edits the copy by hand: clicks on the pointer shape and the shadow, and the port 5990.
    testing::AssertionResult editByHand() const
    {
        for (QQuickItem* control : {crosshairControl(), shadowControl()}) {
            if (control == nullptr || !control->isVisible())
                return testing::AssertionFailure() << "a pointer control is missing";
            const bool was = control->property("checked").toBool();
            click(control);
            if (control->property("checked").toBool() == was)
                return testing::AssertionFailure()
                       << control->metaObject()->className() << " did not take the click";
        }
        return typePort("5990");
    }

    // First: its desktop gives the run a simulated machine of its own, whose registry the
    // controller's store lives in.
    ComponentWindow page;
    HelperTray helper;
    Tray& tray = helper.tray();
    const bool winui;

private:
    static void collect(QQuickItem* item, QList<QQuickItem*>& found)
    {
        found << item;
        for (QQuickItem* child : item->childItems())
            collect(child, found);
    }

    static QQuickItem* findId(QQuickItem* item, QLatin1String a11yId)
    {
        if (item->property("a11yId").toString() == a11yId)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findId(child, a11yId))
                return found;
        }
        return nullptr;
    }
};

// Runs a scenario with the Advanced window's run in a process of its own: the Controls style
// the design language asks for is the process's.
template <typename Scenario>
void runAdvanced(const char* language, Scenario scenario)
{
    runInFreshProcessOn("xcb", [&] {
        AdvancedRun run(language);
        scenario(run);
    });
}

} // namespace Vonari
