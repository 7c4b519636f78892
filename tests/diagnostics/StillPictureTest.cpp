#include "diagnostics/StillPicture.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QColor>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

// Whether a window's picture holds still, on a real Quick window under the X server: a fade
// keeps the answer no until it has run out and the picture has stood for the hold time.

namespace Vonari {
namespace {

constexpr int kHoldMs = 250;
constexpr int kFadeMs = 400;

TEST(StillPicture, AFadeHoldsTheAnswerUntilItHasRunOutAndStood)
{
    runInFreshProcessOn("xcb", [] {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\n"
                                         "Window {\n"
                                         "    width: 80; height: 60; color: 'black'\n"
                                         "    Rectangle {\n"
                                         "        objectName: 'fading'; anchors.fill: parent\n"
                                         "        color: 'white'; opacity: 0\n"
                                         "        Behavior on opacity { NumberAnimation { duration: %1 } }\n"
                                         "    }\n"
                                         "}\n")
                              .arg(kFadeMs)
                              .toUtf8(),
                          QUrl());
        const std::unique_ptr<QObject> made(component.create());
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        const auto shown = [window]() -> QWindow* { return window; };
        StillPicture still(shown, kHoldMs);
        // Not shown yet: nothing to wait for.
        EXPECT_TRUE(still());

        window->show();
        ASSERT_TRUE(serveUntil([&] { return window->isExposed(); }));
        // A picture that has not changed since the first look still has to stand.
        QElapsedTimer standing;
        standing.start();
        EXPECT_FALSE(still());
        ASSERT_TRUE(serveUntil([&] { return still(); }));
        EXPECT_GE(standing.elapsed(), kHoldMs);

        QObject* fading = window->findChild<QObject*>(QStringLiteral("fading"));
        ASSERT_NE(fading, nullptr);
        fading->setProperty("opacity", 1.0);
        StillPicture fadeOut(shown, kHoldMs);
        ASSERT_TRUE(serveUntil([&] { return fadeOut(); }));
        // What stood still is the fade's end, not a step on the way.
        EXPECT_EQ(window->grabWindow().pixelColor(40, 30), QColor(Qt::white));
    });
}

} // namespace
} // namespace Vonari
