#pragma once

#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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
        QQuickWindow* shown = window();
        if (shown == nullptr || !serveUntil([shown] { return shown->isExposed(); }, 10000))
            return nullptr;
        return shown;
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

    // A click in the middle of an item, as the pointer gives it.
    static void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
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

    // First: its desktop gives the run a simulated machine of its own, whose registry the
    // controller's store lives in.
    ComponentWindow page;
    HelperTray helper;
    Tray& tray = helper.tray();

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
