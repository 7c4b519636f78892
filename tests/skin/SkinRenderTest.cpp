#include "FramedMachine.h"
#include "support/LogLines.h"

#include "skin/Skin.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

// The skin in real QML: a page drawn in its colours on the X display, and the language's
// component variants picked by the file selector.

namespace Vonari {
namespace {

constexpr int kRenderWaitMs = 10000;

// The colour in the middle of the window's next frame.
QColor centreOfNextFrame(QQuickWindow* window)
{
    bool swapped = false;
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    window->update();
    const bool drawn = serveUntil([&] { return window->isExposed() && swapped; }, kRenderWaitMs);
    QObject::disconnect(connection);
    if (!drawn)
        return {};
    const QImage grab = window->grabWindow();
    return grab.pixelColor(grab.width() / 2, grab.height() / 2);
}

TEST(SkinRender, APageFollowsTheApplicationsScheme)
{
    runInFreshProcessOn("xcb", [] {
        TestDesktop desktop;
        desktop.setAppsLight(true);
        Skin skin(SkinDefs::winui(), Skin::App);
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("skin"), &skin);
        engine.loadData("import QtQuick\n"
                        "Window { width: 64; height: 64; visible: true\n"
                        "  Rectangle { anchors.fill: parent; color: skin.color.surface } }\n");
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(centreOfNextFrame(window), QColor(0xF3, 0xF3, 0xF3));

        desktop.setAppsLight(false);
        TestDesktop::sendThemeChange(window);
        EXPECT_EQ(centreOfNextFrame(window), QColor(0x20, 0x20, 0x20));
    });
}

struct SelectorCase
{
    QStringList languages; // installed in this order on one engine
    const char* folder;    // where the page is read from
};

TEST(SkinRender, TheFileSelectorReadsTheLanguagesVariant)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("qml/+winui")));
    for (const char* folder : {"/qml/", "/qml/+winui/"}) {
        QFile page(root.path() + QLatin1StringView(folder) + QStringLiteral("Page.qml"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QByteArrayLiteral("import QtQml\nQtObject { objectName: \"") + folder +
                   "\" }\n");
    }
    const SelectorCase cases[] = {
        {{QStringLiteral("winui")}, "/qml/+winui/"},
        {{QStringLiteral("mac")}, "/qml/"},
        // The second takes the engine's selector over rather than adding one.
        {{QStringLiteral("winui"), QStringLiteral("mac")}, "/qml/"},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.languages.join(u' ').toStdString());
        QQmlApplicationEngine engine;
        const LogLines log;
        QStringList expected;
        for (const QString& language : c.languages) {
            Skin::installFileSelector(&engine, language);
            Skin::installFileSelector(nullptr, language);
            expected << LogLines::line(TrayLog::Info, "skin",
                                       QStringLiteral("component overrides will be read from "
                                                      "/qml/+%1/")
                                           .arg(language));
        }
        EXPECT_EQ(joined(log.texts()), joined(expected));
        engine.load(QUrl::fromLocalFile(root.filePath(QStringLiteral("qml/Page.qml"))));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        // Each file names its own folder: the interceptor leaves the context's URL as asked.
        EXPECT_EQ(engine.rootObjects().first()->objectName(), QString::fromLatin1(c.folder));
    }
}

} // namespace
} // namespace Vonari
