/*
 * Loads the Debug window's QML and checks what it shows and what it asks of its surroundings.
 * DebugWindowBench hands the QML a skin, a backend and a DebugStore as context properties; a test
 * then records lines in the store or flips the backend's debugShow, and reads the result back from
 * items found by name. Most scenarios go through runOnDebugWindow, which pairs the bench with
 * DebugBackendDouble, while one runs the same bench against the real Tray. load() has to come
 * before show() and any lookup, because the window pointer is null until then.
 */
#include "DebugLines.h"

#include "debugstore/DebugStore.h"
#include "diagnostics/Watcher.h"
#include "app/Tray.h"
#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/ComponentWindow.h"
#include "support/HelperTray.h"
#include "support/PictureCheck.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// The Debug window on an X display of its own, fed by a store the test fills, with the tray
// controller's window services recorded by a double.

namespace Vonari {
namespace {

using namespace DebugLines;

constexpr int kDebugWindowWaitMs = 10000;

// The tray controller as far as the Debug window uses it.
class DebugBackendDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool debugShow READ debugShow WRITE setDebugShow NOTIFY debugShowChanged)

public:
    bool debugShow() const { return m_debugShow; }
    void setDebugShow(bool show)
    {
        if (show == m_debugShow)
            return;
        m_debugShow = show;
        // Emitted after the member is set, because bindings read debugShow() again while the
        // signal is being delivered.
        emit debugShowChanged();
    }

    // Appends instead of overwriting, so that a second styling of the same window would show up as
    // a second entry.
    Q_INVOKABLE void styleDebug(QObject* window) { styled.append(window); }
    Q_INVOKABLE void setDebugClickableRects(const QVariantList& rects) { clickableRects.append(rects); }

    QList<QObject*> styled;
    QList<QVariantList> clickableRects;

signals:
    void debugShowChanged();

private:
    bool m_debugShow = false;
};

// The window as the tray builds it: the macOS-like skin on a dark desktop, Fusion controls, and
// an alpha channel, as the tray has one wherever the desktop composes windows.
class DebugWindowBench
{
public:
    // The backend is the controller or a double of it, and outlives the bench.
    explicit DebugWindowBench(QObject& backend) : m_backend(backend)
    {
        m_desktop.setAppsLight(false);
        m_skin = std::make_unique<Skin>(SkinDefs::mac(), Skin::App);
        // The controls' style is fixed once QML that uses them has been loaded, so it is chosen
        // before load().
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // Applies to Quick windows created afterwards, so it too has to precede load().
        QQuickWindow::setDefaultAlphaBuffer(true);
        QQmlContext* context = m_engine.rootContext();
        // The engine does not take ownership of these objects: the bench holds the skin and the
        // store, the caller the backend.
        context->setContextProperty(QStringLiteral("skin"), m_skin.get());
        context->setContextProperty(QStringLiteral("backend"), &backend);
        context->setContextProperty(QStringLiteral("debugStore"), &store);
        Glyphs::install(&m_engine);
        Skin::installFileSelector(&m_engine, QStringLiteral("mac"));
        // Connected before load(), so that warnings raised while the QML is being built are caught
        // as well.
        QObject::connect(&m_engine, &QQmlApplicationEngine::warnings, &m_engine,
                         [this](const QList<QQmlError>& warnings) {
                             for (const QQmlError& warning : warnings)
                                 m_warnings += warning.toString() + u'\n';
                         });
    }

    // Builds the window from the tray's resources; empty on success, else the engine's warnings.
    QString load()
    {
        m_engine.load(QUrl(QStringLiteral("qrc:/qml/Debug.qml")));
        if (m_engine.rootObjects().isEmpty())
            return QStringLiteral("no window\n") + m_warnings;
        window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().first());
        // A window that loaded with warnings still returns their text, so a caller that compares
        // with an empty string fails on them too.
        return window ? m_warnings : QStringLiteral("not a window\n") + m_warnings;
    }

    // Shows the window through the controller's flag and waits for a frame of what it holds.
    QImage show()
    {
        // Set by property name, which works alike for the double and for the real Tray.
        m_backend.setProperty("debugShow", true);
        return ComponentWindow::nextFrame(window);
    }

    // Everything the engine has warned of.
    const QString& warnings() const { return m_warnings; }

    // By the visual tree, which holds what the window's repeaters made as well.
    QQuickItem* item(const QString& name) const
    {
        return ComponentWindow::visualItem(window->contentItem(), name);
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // isEnabled() and isVisible() take the parents into account, so an item inside a disabled or
    // hidden parent answers false.
    bool enabled(const QString& name) const { return item(name)->isEnabled(); }
    bool shown(const QString& name) const { return item(name)->isVisible(); }

    DebugStore store;
    QQuickWindow* window = nullptr;

private:
    QObject& m_backend;
    TestDesktop m_desktop;
    std::unique_ptr<Skin> m_skin;
    QString m_warnings; // outlives the engine, which may warn while it goes
    // The last member is the first to be destroyed: the window goes while the skin and the store
    // its bindings read still exist.
    QQmlApplicationEngine m_engine;
};

// Runs a scenario on a loaded window in a process of its own, which keeps process-wide settings
// such as the controls' style away from other tests. The assertion leaves the lambda early, so a
// scenario starts only when the window loaded without warnings.
template <typename Scenario>
void runOnDebugWindow(Scenario scenario)
{
    runInFreshProcessOn("xcb", [&] {
        DebugBackendDouble backend;
        DebugWindowBench bench(backend);
        ASSERT_EQ(bench.load(), QString());
        scenario(bench, backend);
    });
}

// The item's rectangle with the keys the window uses in its reports to setDebugClickableRects: the
// origin is mapped to the scene, the size is the item's own.
QVariantMap rectOf(const QQuickItem* item)
{
    const QPointF at = item->mapToScene(QPointF(0, 0));
    return {{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()},
            {QStringLiteral("w"), item->width()}, {QStringLiteral("h"), item->height()}};
}

// Two screens, the second one virtual and mirroring the first, a capture on the first, and a
// few stages of a display request.
void fillForPicture(DebugStore& store)
{
    recordPanelAndVirtualScreen(store);
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:1700000000000|3|tray|desired|mirror=1"));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:1700000000040|3|server|stored|origin=tray"));
    store.recordDisplayTrace(QStringLiteral("DISPLAY_TRACE:1700000000950|3|server|applied|1584x1184|2.0"));
}

TEST(DebugWindow, IsAFocuslessOverlayStyledOnceAndShownByTheController)
{
    runOnDebugWindow([](DebugWindowBench& bench, DebugBackendDouble& backend) {
        QQuickWindow* window = bench.window;
        EXPECT_EQ(window->geometry(), QRect(0, -1, 900, 440));
        // Black with alpha 0x83, 131 of 255, or about half opaque. fromRgba() keeps the alpha
        // byte, which QColor's constructor from a QRgb ignores.
        EXPECT_EQ(window->color(), QColor::fromRgba(0x83000000));
        EXPECT_EQ(windowFlagsText(window->flags()), "ToolTip|Frameless|OnTop|NoShadow|NoFocus|BypassWM|Customize");
        // Styled already although still hidden: the window asks for it while loading.
        EXPECT_EQ(backend.styled, QList<QObject*>{window});
        EXPECT_FALSE(window->isVisible());

        ASSERT_FALSE(bench.show().isNull());
        EXPECT_TRUE(window->isVisible());
        backend.setDebugShow(false);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(backend.styled.size(), 1);

        // The lines are drawn in the font the window ships.
        EXPECT_EQ(bench.item(QStringLiteral("counter"))->property("font").value<QFont>().family(),
                  "DejaVu Sans Mono");
    });
}

TEST(DebugWindow, TheCodeFontShipsWithItsLicence)
{
    QFile font(QStringLiteral(":/dragon_code.ttf"));
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const int id = QFontDatabase::addApplicationFontFromData(font.readAll());
    // A font that failed to register has id -1 and yields an empty list, so this comparison covers
    // that failure too.
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"DejaVu Sans Mono"});
    QFile licence(QStringLiteral(":/dragon_code.LICENSE.txt"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("Copyright (c) 2003 by Bitstream, Inc."));
}

TEST(DebugWindow, TheActionRowFollowsTheStore)
{
    runOnDebugWindow([](DebugWindowBench& bench, DebugBackendDouble&) {
        ASSERT_FALSE(bench.show().isNull());
        struct Expected
        {
            bool back, fwd, live;
            const char* counter;
            const char* timestamp;
            const char* source;
        };
        // Copy is expected to be enabled in each state, the empty store included, so it has no
        // field in Expected.
        const auto check = [&](const Expected& e) {
            EXPECT_EQ(bench.enabled(QStringLiteral("back")), e.back);
            EXPECT_EQ(bench.enabled(QStringLiteral("fwd")), e.fwd);
            EXPECT_EQ(bench.enabled(QStringLiteral("live")), e.live);
            EXPECT_TRUE(bench.enabled(QStringLiteral("copy")));
            EXPECT_EQ(bench.text(QStringLiteral("counter")), e.counter);
            EXPECT_EQ(bench.text(QStringLiteral("timestamp")), e.timestamp);
            EXPECT_EQ(bench.text(QStringLiteral("sourceFn")), e.source);
        };
        {
            SCOPED_TRACE("empty");
            check({false, false, false, "0/0", "--:--:--", "--"});
        }
        bench.store.recordFromLine(oneScreenEvent(1, QStringLiteral("first")));
        bench.store.recordFromLine(oneScreenEvent(2, QStringLiteral("second")));
        bench.store.recordFromLine(oneScreenEvent(3, QStringLiteral("third")));
        {
            SCOPED_TRACE("following");
            // The newest event is on show, so there is nothing to go forward or live to. The time
            // is local: 22:13:20 UTC reads 1:13:20 three hours east. The three events show the
            // same time, which leaves the counter and the source to tell them apart.
            check({true, false, false, "3/3", "1:13:20.000", "third"});
        }
        // This step goes through the real button: a point inside it is mapped to the window, where
        // the click is delivered. The later steps call the store directly.
        QTest::mouseClick(bench.window, Qt::LeftButton, {},
                          bench.item(QStringLiteral("back"))->mapToScene(QPointF(10, 10)).toPoint());
        {
            SCOPED_TRACE("one back");
            check({true, true, true, "2/3", "1:13:20.000", "second"});
        }
        bench.store.stepBack();
        {
            SCOPED_TRACE("at the oldest");
            check({false, true, true, "1/3", "1:13:20.000", "first"});
        }
        // From 1/3 over 2/3 to 3/3. Reaching the newest event by stepping gives the same state as
        // following did, with live disabled again.
        bench.store.stepFwd();
        bench.store.stepFwd();
        {
            SCOPED_TRACE("forward onto the newest");
            check({true, false, false, "3/3", "1:13:20.000", "third"});
        }
    });
}

TEST(DebugWindow, TheTraceAndVirtualColumnsShowOnlyWithLines)
{
    runOnDebugWindow([](DebugWindowBench& bench, DebugBackendDouble&) {
        ASSERT_FALSE(bench.show().isNull());
        bench.store.recordFromLine(oneScreenEvent(1));
        EXPECT_TRUE(bench.shown(QStringLiteral("screens")));
        EXPECT_FALSE(bench.shown(QStringLiteral("transitions")));
        EXPECT_FALSE(bench.shown(QStringLiteral("virtual")));
        fillForPicture(bench.store);
        EXPECT_TRUE(bench.shown(QStringLiteral("transitions")));
        EXPECT_TRUE(bench.shown(QStringLiteral("virtual")));
        // Going back to an event without a virtual screen hides that column, while the trace lines
        // stay on show.
        bench.store.stepBack();
        EXPECT_TRUE(bench.shown(QStringLiteral("transitions")));
        EXPECT_FALSE(bench.shown(QStringLiteral("virtual")));
    });
}

TEST(DebugWindow, EachCapButtonAsksForItsScreenAndTakesClicks)
{
    runOnDebugWindow([](DebugWindowBench& bench, DebugBackendDouble& backend) {
        ASSERT_FALSE(bench.show().isNull());
        // Screen 10 is listed before screen 2, yet cap0 is expected to ask for 2 and cap1 for 10:
        // the buttons follow the numeric order, where sorting as text would put 10 first.
        bench.store.recordFromLine(eventLine(QStringLiteral("poll"), 2, 0,
                                             {screenList(screenFields(10)), screenList(screenFields(2))}));
        // Waits for a frame, so that the buttons made for the new event are laid out before they
        // are measured and clicked.
        ASSERT_FALSE(ComponentWindow::nextFrame(bench.window).isNull());
        QSignalSpy asked(&bench.store, &DebugStore::captureRequested);
        for (const int i : {1, 0}) {
            const QQuickItem* cap = bench.item(QStringLiteral("cap%1").arg(i));
            ASSERT_NE(cap, nullptr);
            EXPECT_EQ(cap->width(), 40);
            EXPECT_EQ(cap->height(), 20);
            QTest::mouseClick(bench.window, Qt::LeftButton, {},
                              cap->mapToScene(QPointF(20, 10)).toPoint());
        }
        ASSERT_EQ(asked.count(), 2);
        EXPECT_EQ(asked[0][0].toUInt(), 10u);
        EXPECT_EQ(asked[1][0].toUInt(), 2u);

        // The action row, then each Cap button, in window coordinates.
        const QVariantList expected{rectOf(bench.item(QStringLiteral("actionRow"))),
                                    rectOf(bench.item(QStringLiteral("cap0"))),
                                    rectOf(bench.item(QStringLiteral("cap1")))};
        // The expected rectangles are read from the live items; this fixed number, the window's
        // full width, ties them to a known layout.
        EXPECT_EQ(expected[0].toMap().value(QStringLiteral("w")).toDouble(), 900);
        // Earlier reports are dropped, so the one compared below was sent after the buttons had
        // been laid out.
        backend.clickableRects.clear();
        ASSERT_TRUE(serveUntil([&] { return !backend.clickableRects.isEmpty(); }, kDebugWindowWaitMs));
        EXPECT_EQ(backend.clickableRects.last(), expected);
    });
}

TEST(DebugWindow, TheControllerPlacesShowsAndTakesTheRectanglesOfTheWindow)
{
    runInFreshProcessOn("xcb", [] {
        HelperTray helper;
        Tray& tray = helper.tray();
        DebugWindowBench bench(tray);
        ASSERT_EQ(bench.load(), QString());
        QObject* timer = bench.window->findChild<QObject*>(QStringLiteral("clickableRects"));
        ASSERT_NE(timer, nullptr);
        // The string-based SIGNAL is used because the QML Timer's C++ class is not public, so
        // there is no member to point to.
        QSignalSpy ticks(timer, SIGNAL(triggered()));
        recordPanelAndVirtualScreen(bench.store);
        ASSERT_FALSE(bench.show().isNull());
        EXPECT_TRUE(bench.window->isVisible());
        // Without a window manager the work area is the whole screen.
        EXPECT_EQ(bench.window->position(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        // Two ticks show that the timer repeats. The warnings are read again afterwards, because
        // load() saw only those raised while the window was built.
        ASSERT_TRUE(serveUntil([&] { return ticks.count() >= 2; }, kDebugWindowWaitMs));
        EXPECT_EQ(bench.warnings(), QString());
        tray.setDebugShow(false);
        EXPECT_FALSE(bench.window->isVisible());
    });
}

TEST(DebugWindow, Picture)
{
    runOnDebugWindow([](DebugWindowBench& bench, DebugBackendDouble&) {
        fillForPicture(bench.store);
        const QImage picture = bench.show();
        ASSERT_FALSE(picture.isNull());
        // The overlay lets the desktop through; the action row's gradient starts opaque.
        ASSERT_TRUE(picture.hasAlphaChannel());
        EXPECT_EQ(picture.pixel(450, 420), 0x83000000u);
        // Setting the alpha byte to full takes it out of the comparison, so this line checks the
        // colour alone. The next one checks the alpha, which may have dropped a little from 255
        // but must stay above 240.
        EXPECT_EQ(qRgb(0, 0, 0), picture.pixel(600, 0) | 0xff000000u);
        EXPECT_GT(qAlpha(picture.pixel(600, 0)), 0xf0);
        EXPECT_EQ(PictureCheck::compare(picture, QStringLiteral("debug-window")), QString());
    });
}

} // namespace
} // namespace Vonari

#include "DebugWindowTest.moc"
