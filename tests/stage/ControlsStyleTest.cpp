#include "app/TrayStartup.h"
#include "skin/SkinDefs.h"
#include "support/WindowTests.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

// The Controls style settled at start-up, before any window loads: a component that imports a
// style by name for a control of its own (the slider takes Basic's) leaves the application's
// style as it was.

namespace Vonari {
namespace {

// Qt's own default on this desktop, in which the macOS-like references are drawn.
constexpr char kPlatformStyle[] = "Fusion";

TEST(ControlsStyleTest, NoStyleNamedKeepsThePlatformDefaultWhateverIsImportedFirst)
{
    runInFreshProcessOn("xcb", [] {
        applyControlsStyle(SkinDefs::mac().controlsStyle);
        QQmlEngine engine;
        QQmlComponent slider(&engine);
        slider.setData("import QtQuick.Controls.Basic as Basic\nBasic.Slider {}\n", QUrl());
        const std::unique_ptr<QObject> made(slider.create());
        ASSERT_NE(made, nullptr) << slider.errorString().toStdString();
        EXPECT_EQ(QQuickStyle::name().toStdString(), kPlatformStyle);
    });
}

} // namespace
} // namespace Vonari
