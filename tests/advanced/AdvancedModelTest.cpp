#include "support/HelperTray.h"
#include "support/TestDesktop.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

// The copy of the settings behind both Advanced layouts: what it takes from the controller,
// what it hands back and in which places, the port text and the colour choice.

namespace Vonari::AdvancedModelTest {
namespace {

struct Setting
{
    const char* name;
    QVariant stored;  // the store's first value
    QVariant changed; // another one
};

// In the order applySettings takes them.
const Setting kSettings[] = {
    {"port", 5901, 5902},
    {"trellJPG", true, false},
    {"videoCodec", false, true},
    {"forceRichCursor", false, true},
    {"crosshair", false, true},
    {"compatibilityMode", false, true},
    {"serverSideCursor", false, true},
    {"grayscale", false, true},
    {"grayscaleRed", false, true},
    {"swapModifiers", true, false},
    {"clipboard", true, false},
    {"stickyKeys", false, true},
    {"fineScrolling", false, true},
    {"scrollInvertY", false, true},
    {"scrollInvertX", false, true},
    {"altBigText", false, true},
    {"appleScale", false, true},
};

// The model over a controller of its own, as a layout holds it.
class ModelRun
{
public:
    ModelRun()
    {
        engine.rootContext()->setContextProperty(QStringLiteral("backend"), &tray);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qml/AdvancedModel.qml")));
        model.reset(component.create());
        problem = component.errorString();
    }

    QVariant value(const char* name) const { return model->property(name); }
    void set(const char* name, const QVariant& value) { model->setProperty(name, value); }
    void call(const char* method, const QVariant& argument = {})
    {
        if (argument.isValid())
            QMetaObject::invokeMethod(model.get(), method, Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(model.get(), method);
    }

    // The controller's reading of a setting, as the model's type holds it.
    QVariant stored(const Setting& setting) const
    {
        QVariant value = tray.property(setting.name);
        value.convert(setting.stored.metaType());
        return value;
    }

    TestDesktop machine; // the store is the simulated registry: one of the run's own
    HelperTray helper;
    Tray& tray = helper.tray();
    QQmlEngine engine;
    std::unique_ptr<QObject> model;
    QString problem;
};

// Every value but one at the store's first value: only that one may move, in its own place.
class AdvancedModelPlaces : public testing::TestWithParam<Setting>
{
};

TEST_P(AdvancedModelPlaces, ApplyHandsEachSettingBackInItsPlace)
{
    ModelRun run;
    ASSERT_TRUE(run.model) << run.problem.toStdString();
    run.call("snapshot");
    const Setting& moved = GetParam();
    run.set(moved.name, moved.changed);
    for (const Setting& setting : kSettings)
        EXPECT_EQ(run.stored(setting), setting.stored)
            << "before Apply: " << setting.name << ' ' << run.stored(setting).toString().toStdString();

    run.call("apply");
    for (const Setting& setting : kSettings) {
        const QVariant expected = setting.name == moved.name ? moved.changed : setting.stored;
        EXPECT_EQ(run.stored(setting), expected)
            << setting.name << ' ' << run.stored(setting).toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EverySetting, AdvancedModelPlaces, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.name);
                         });

TEST(AdvancedModel, StartsAtTheStoresFirstValuesAndSnapshotsEveryStoredSetting)
{
    ModelRun run;
    ASSERT_TRUE(run.model) << run.problem.toStdString();
    for (const Setting& setting : kSettings)
        EXPECT_EQ(run.value(setting.name), setting.stored) << setting.name;

    run.tray.applySettings(5902, false, true, true, true, true, true, true, true, false, false,
                           true, true, true, true, true, true);
    for (const Setting& setting : kSettings)
        EXPECT_EQ(run.value(setting.name), setting.stored) << "a copy until the next snapshot";
    run.call("snapshot");
    for (const Setting& setting : kSettings)
        EXPECT_EQ(run.value(setting.name), setting.changed) << setting.name;
}

TEST(AdvancedModel, APortTextCountsOnlyWhenItNamesAPort)
{
    ModelRun run;
    ASSERT_TRUE(run.model) << run.problem.toStdString();
    const struct
    {
        const char* text;
        int port;
    } cases[] = {{"0", 5901}, {"70000", 5901}, {"", 5901}, {"59o2", 5901}, {"-5902", 5901},
                 {"5902", 5902}, {"65535", 65535}, {"1", 1}, {"65536", 1}};
    for (const auto& each : cases) {
        run.call("takePortText", QString::fromLatin1(each.text));
        EXPECT_EQ(run.value("port").toInt(), each.port) << '"' << each.text << '"';
    }
}

TEST(AdvancedModel, TheColourChoiceSetsTheTwoSwitchesAndFollowsThem)
{
    ModelRun run;
    ASSERT_TRUE(run.model) << run.problem.toStdString();
    const struct
    {
        int choice;
        bool grayscale;
        bool grayscaleRed;
    } choices[] = {{2, false, true}, {1, true, false}, {0, false, false}, {2, false, true}};
    run.set("grayscale", true);
    for (const auto& each : choices) {
        run.call("chooseColorMode", each.choice);
        EXPECT_EQ(run.value("grayscale").toBool(), each.grayscale) << "choice " << each.choice;
        EXPECT_EQ(run.value("grayscaleRed").toBool(), each.grayscaleRed) << "choice " << each.choice;
    }

    // The choice follows the switches a snapshot brings.
    run.tray.applySettings(5901, true, false, false, false, false, false, true, false, true, true,
                           false, false, false, false, false, false);
    run.call("snapshot");
    EXPECT_EQ(run.value("colorMode").toInt(), 1);
    run.set("grayscaleRed", true);
    EXPECT_EQ(run.value("colorMode").toInt(), 2);
}

} // namespace
} // namespace Vonari::AdvancedModelTest
