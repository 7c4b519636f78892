/*
 * Draws one window for each pair of design language and scenario and compares its settled picture
 * with a stored reference. Each case sets up desktop, skins, controller and QML in a process of
 * its own, has a TrayStage::Picker stage the scenario, waits until the window is exposed and grabs
 * it once it is at rest. The scenario's title ties the parts together: it is looked up for the
 * index to pick, and its slug goes into both the test's name and the picture's.
 */
#include "SettledGrab.h"
#include "StagedTray.h"

#include "app/NativeHelper.h"
#include "app/TrayStartup.h"
#include "diagnostics/TrayStage.h"
#include "diagnostics/TrayStagePicker.h"
#include "skin/Glyphs.h"
#include "skin/Skin.h"
#include "skin/SkinDefs.h"
#include "support/PictureCheck.h"
#include "support/TestDesktop.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

// The tray's own windows as the stage's picker leaves them: the menu of a few scenarios and the
// windows of two, drawn by the program's QML once the skin's longest motion has run out.

namespace Vonari {
namespace {

// Covers only the wait for the window to be exposed. settledGrab() has its own limit of 10
// seconds, so the two waits together may take about 20.
constexpr int kStagedWindowPatienceMs = 10000;

struct StagedScenario
{
    // Must match the title in TrayStage letter for letter; otherwise the index is -1 and the test
    // fails before the pick.
    const char* title;
    const char* window; // the object name of an own window; null: the menu
};

// A design language and a scenario drawn in it.
using StagedPicture = std::tuple<const char*, StagedScenario>;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the struct as raw bytes.
void PrintTo(const StagedScenario& scenario, std::ostream* out)
{
    *out << scenario.title;
}

// GoogleTest allows only letters, digits and underscores here and needs each name to be unique.
// "mac" with "USB driver missing" becomes "macusb_driver_missing": nothing is put between the
// language and the slug.
std::string stagedPictureName(const testing::TestParamInfo<StagedPicture>& info)
{
    std::string name = std::get<0>(info.param);
    for (const char c : TrayStage::slug(QString::fromUtf8(std::get<1>(info.param).title)).toStdString())
        name += c == '-' ? '_' : c;
    return name;
}

int scenarioIndex(const char* title)
{
    const QList<TrayStage::Scenario>& list = TrayStage::scenarios();
    for (qsizetype index = 0; index < list.size(); ++index) {
        if (list.at(index).title == QString::fromUtf8(title))
            return int(index);
    }
    return -1;
}

// Null when no root object has the name, and also when the one that has it is not a window.
QQuickWindow* rootWindowNamed(QQmlApplicationEngine& engine, const char* name)
{
    for (QObject* object : engine.rootObjects()) {
        if (object->objectName() == QLatin1String(name))
            return qobject_cast<QQuickWindow*>(object);
    }
    return nullptr;
}

class StagePictureTest : public testing::TestWithParam<StagedPicture>
{
};

TEST_P(StagePictureTest, PickedScenarioDrawsAsItsReference)
{
    const char* languageName = std::get<0>(GetParam());
    const StagedScenario picture = std::get<1>(GetParam());
    // Qt Quick Controls takes one style per process, fixed once its QML is loaded, so cases of
    // different languages cannot share a process. For the same reason the style is applied before
    // the engine loads anything.
    runInFreshProcessOn("xcb", [languageName, &picture] {
        const QString language = QString::fromLatin1(languageName);
        TestDesktop desktop;
        desktop.setAppsLight(true);
        desktop.setTaskbarLight(true);
        // Dereferenced at once, so each language listed for the suite must have a definition.
        const SkinDefs::Definition& definition = *SkinDefs::find(language);
        applyControlsStyle(definition.controlsStyle);
        Skin appSkin(definition, Skin::App);
        Skin shellSkin(definition, Skin::Shell);
        StagedTray staged;
        QQmlApplicationEngine engine;
        Skin::installFileSelector(&engine, language);
        Glyphs::install(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("backend"), &staged.tray());
        engine.rootContext()->setContextProperty(QStringLiteral("skin"), &appSkin);
        QQuickWindow* menu = nullptr;
        if (picture.window == nullptr) {
            menu = qobject_cast<QQuickWindow*>(buildWindow(engine, QStringLiteral("Tray"), shellSkin));
            // The streamed part runs only on failure: it builds the component once more just to
            // get at its error text.
            ASSERT_NE(menu, nullptr)
                << QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/qml/Tray.qml"))).errorString().toStdString();
        }
        // Loaded for the menu cases too. As root objects of the engine they can be found by object
        // name in rootWindowNamed().
        for (const char* url : {"qrc:/qml/PortConflict.qml", "qrc:/qml/UsbNotice.qml"})
            engine.load(QUrl(QString::fromLatin1(url)));
        staged.tray().setEngine(&engine);

        TrayStage::Picker picker(staged.stage(), NativeHelper::openMenu, nullptr);
        const int index = scenarioIndex(picture.title);
        ASSERT_GE(index, 0);
        picker.pick(index);
        QQuickWindow* shown = picture.window != nullptr ? rootWindowNamed(engine, picture.window) : menu;
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(serveUntil([&] { return shown->isVisible() && shown->isExposed(); },
                               kStagedWindowPatienceMs));
        // With motions of 100 and 250 ms, the picture has to stay the same for more than 250 ms to
        // count as settled.
        const QImage grab = settledGrab(shown, longestMotionMs(appSkin.motion()));
        ASSERT_FALSE(grab.isNull()) << "never came to rest at " << shown->width() << 'x'
                                    << shown->height() << '+' << shown->x() << '+' << shown->y();
        // "One client" in winui gives "stage-winui-one-client".
        const QString name = QStringLiteral("stage-%1-%2").arg(language, TrayStage::slug(QString::fromUtf8(picture.title)));
        const QString problem = PictureCheck::compare(grab, name, kSettledPictureTolerance);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    });
}

constexpr StagedScenario kStagedScenarios[] = {
    {"Idle", nullptr},
    {"One client", nullptr},
    {"USB driver missing", nullptr},
    {"Overlong fault text", nullptr},
    {"Port taken by an app", "conflict"},
    {"Driver install failed", "usbnotice"},
};

// Two languages times six scenarios make twelve pictures, so a new scenario needs a reference for
// each language.
INSTANTIATE_TEST_SUITE_P(Picked, StagePictureTest,
                         testing::Combine(testing::Values("winui", "mac"),
                                          testing::ValuesIn(kStagedScenarios)),
                         stagedPictureName);

} // namespace
} // namespace Vonari
