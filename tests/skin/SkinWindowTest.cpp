/*
 * Checks how a skin acts on windows. styleWindow() takes a window on, gives it the palette and
 * asks for the material; refresh() pushes again to windows already taken on; a refused material
 * changes the skin's own fills. Desktop settings, the graphics mode and simulated failures are put
 * in place before the call that meets them. A recording window serves where writes are counted, a
 * real QML window where the colours themselves must arrive.
 */
#include "FramedMachine.h"
#include "SkinWatch.h"

#include "common/GraphicsProbe.h"
#include "skin/Skin.h"
#include "support/TestDesktop.h"
#include "support/WindowTests.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <sim/Machine.h>
#include <windows.h>

#include <string>

// The skin with the windows it adopts: their QML palettes, their material, and the fills each
// graphics path allows. Each case in a process of its own.

namespace Vonari {
namespace {

constexpr char kWindowPlatform[] = "offscreen";

// Counts the writes of its window colour.
class PaletteRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor window READ window WRITE setWindow)

public:
    QColor window() const { return m_window; }
    void setWindow(const QColor& colour)
    {
        m_window = colour;
        // Counts a write even when the colour stays the same, so a repeated push can be seen.
        ++writes;
    }

    int writes = 0;

private:
    QColor m_window;
};

// A window whose QML palette records what it is given.
class RecordingWindow : public QWindow
{
    Q_OBJECT
    Q_PROPERTY(QObject* palette READ palette CONSTANT)

public:
    // The recorder is a member and dies with its window, so a push to a deleted window would reach
    // freed memory.
    QObject* palette() { return &recorder; }

    PaletteRecorder recorder;
};

// Null when the object has no palette property or the property holds no QObject.
QObject* qmlPaletteOf(QObject* window)
{
    return window->property("palette").value<QObject*>();
}

TEST(SkinWindows, AWindowIsAdoptedOnceAndForgottenWhenGone)
{
    runInFreshProcessOn(kWindowPlatform, [] {
        TestDesktop desktop;
        // High contrast: every refresh rebuilds and pushes, and the material stays solid.
        desktop.setHighContrast({.window = Qt::black});
        // The Shell use matters: an App skin writes no window palette, and the recorders would
        // stay at 0.
        Skin skin(SkinDefs::winui(), Skin::Shell);
        const SkinWatch watch(skin);

        // Neither null nor a plain QObject is taken on. The object below has a palette property,
        // so having one is not enough to pass for a window.
        skin.styleWindow(nullptr);
        QObject notAWindow;
        notAWindow.setProperty("palette", QVariant::fromValue<QObject*>(new QObject(&notAWindow)));
        skin.styleWindow(&notAWindow);
        EXPECT_EQ(watch.changes, 0);

        RecordingWindow window;
        skin.styleWindow(&window);
        skin.styleWindow(&window);
        // Each styleWindow() call writes the palette, also for a window already adopted, hence
        // two.
        EXPECT_EQ(window.recorder.writes, 2);
        EXPECT_EQ(window.recorder.window(), QColor(Qt::black));
        EXPECT_EQ(skin.materialName(), QStringLiteral("solid"));

        // Deleted before the refresh below, which must have dropped it by then.
        auto* gone = new RecordingWindow;
        skin.styleWindow(gone);
        EXPECT_EQ(gone->recorder.writes, 1);
        delete gone;

        skin.refresh();
        // 2 + 1 = 3: the refresh wrote once, so the window is held once although it was styled
        // twice.
        EXPECT_EQ(window.recorder.writes, 3);
        // Adopting the windows announced nothing; the one change comes from refresh().
        EXPECT_EQ(watch.changes, 1);
    });
}

TEST(SkinWindows, ARefusedMaterialMakesTheSkinSolid)
{
    runInFreshProcessOn(kWindowPlatform, [] {
        const TestDesktop desktop;
        Skin skin(SkinDefs::winui(), Skin::Shell);
        // No taskbar setting is made here and the skin comes up dark, which the 0x20 fills below
        // rely on.
        ASSERT_TRUE(skin.dark());
        EXPECT_EQ(skin.materialName(), QStringLiteral("acrylic"));
        EXPECT_EQ(skin.surfaceFill(), QColor(0x20, 0x20, 0x20, 0xF2));
        EXPECT_EQ(skin.textRenderType(), 0);
        const SkinWatch watch(skin);

        // The dark-mode attribute goes first; the material's is the second call.
        sim::failNext("DwmSetWindowAttribute", ERROR_ACCESS_DENIED, 2);
        QWindow refused;
        skin.styleWindow(&refused);
        EXPECT_EQ(skin.materialName(), QStringLiteral("solid"));
        // The same grey as before without its alpha of F2: a solid skin fills its surfaces
        // opaquely.
        EXPECT_EQ(skin.surfaceFill(), QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(skin.textRenderType(), 1);
        // One announcement covers the new material, fill and text rendering together.
        EXPECT_EQ(watch.changes, 1);

        // The next window gets the material, and the skin follows it back.
        QWindow next;
        skin.styleWindow(&next);
        EXPECT_EQ(skin.materialName(), QStringLiteral("acrylic"));
        EXPECT_EQ(watch.changes, 2);
    });
}

// Pairs a QML palette property with the QPalette role whose colour it must carry.
struct QmlPaletteRow
{
    const char* property;
    QPalette::ColorRole role;
};

const QmlPaletteRow kQmlPaletteRows[] = {
    {"window", QPalette::Window},
    {"windowText", QPalette::WindowText},
    {"base", QPalette::Base},
    {"alternateBase", QPalette::AlternateBase},
    {"text", QPalette::Text},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"placeholderText", QPalette::PlaceholderText},
    {"light", QPalette::Light},
    {"midlight", QPalette::Midlight},
    {"mid", QPalette::Mid},
    {"dark", QPalette::Dark},
    {"shadow", QPalette::Shadow},
};

TEST(SkinWindows, TheShellSkinsPaletteReachesTheWindowsQmlPalette)
{
    runInFreshProcessOn(kWindowPlatform, [] {
        TestDesktop desktop;
        // The Shell skin takes its scheme from the taskbar setting; without this line it would be
        // dark and the colours below would not hold.
        desktop.setTaskbarLight(true);
        desktop.setAccentPalette(kBlueAccentShades);
        desktop.setSystemAccent(kBlueAccentShades[3]);
        const Skin shell(SkinDefs::winui(), Skin::Shell);
        ASSERT_FALSE(shell.dark());

        const QPalette palette = shell.toPalette();
        // Translucent roles are laid over the surface.
        EXPECT_EQ(palette.color(QPalette::Window).name(), QStringLiteral("#f3f3f3"));
        // The text is black at alpha E4, which leaves 27/255 of the surface: 243 x 27 / 255 is
        // about 26, or 0x1a.
        EXPECT_EQ(palette.color(QPalette::WindowText).name(), QStringLiteral("#1a1a1a"));
        // The highlight is the fifth shade, one step darker than the fourth, which is set as the
        // system accent above.
        EXPECT_EQ(palette.color(QPalette::Highlight), kBlueAccentShades[4]);
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text).name(),
                  QStringLiteral("#9b9b9b"));
        EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Text).name(),
                  QStringLiteral("#1a1a1a"));

        QQmlApplicationEngine engine;
        engine.loadData("import QtQuick\nWindow { width: 40; height: 40 }\n");
        ASSERT_EQ(engine.rootObjects().size(), 1);
        QObject* window = engine.rootObjects().first();
        // Read before any push, so that the App skin's push can be shown to change nothing.
        const QColor untouched = qmlPaletteOf(window)->property("window").value<QColor>();

        // Only a winui Shell skin writes a window's palette.
        const Skin app(SkinDefs::winui(), Skin::App);
        app.pushPalette(window);
        EXPECT_EQ(qmlPaletteOf(window)->property("window").value<QColor>(), untouched);

        shell.pushPalette(window);
        QObject* qmlPalette = qmlPaletteOf(window);
        ASSERT_NE(qmlPalette, nullptr);
        for (const QmlPaletteRow& row : kQmlPaletteRows)
            EXPECT_EQ(qmlPalette->property(row.property).value<QColor>(), palette.color(row.role))
                << row.property;
        // Disabled colours sit in a group object of their own, so the rows checked above say
        // nothing about them. These four text roles share one colour.
        QObject* disabled = qmlPalette->property("disabled").value<QObject*>();
        ASSERT_NE(disabled, nullptr);
        for (const char* property : {"windowText", "text", "buttonText", "highlightedText"})
            EXPECT_EQ(disabled->property(property).value<QColor>().name(),
                      QStringLiteral("#9b9b9b"))
                << property;
    });
}

struct GraphicsPathCase
{
    const char* name;
    const char* mode;
    bool composition;
    bool transparentWindow;
    bool effects;
};

// A transparent window needs both composition and a path other than raster. Effects depend on the
// path alone, so hardware without composition keeps them.
const GraphicsPathCase kGraphicsPathCases[] = {
    {"Hardware", "hardware", true, true, true},
    {"Warp", "warp", true, true, true},
    {"Raster", "raster", true, false, false},
    {"HardwareWithoutComposition", "hardware", false, false, true},
};

class SkinGraphicsPath : public testing::TestWithParam<GraphicsPathCase>
{
};

TEST_P(SkinGraphicsPath, WindowFillAndEffects)
{
    const GraphicsPathCase& c = GetParam();
    runInFreshProcessOn(kWindowPlatform, [&c] {
        TestDesktop desktop;
        // Composition and graphics path are settled before the skin is built, as no refresh
        // follows to pick up a later change.
        desktop.setComposition(c.composition);
        chooseGraphics(QString::fromLatin1(c.mode));
        const Skin skin(SkinDefs::winui(), Skin::Night);
        // Where transparency is ruled out, the window gets the dark scheme's grey, fully opaque.
        EXPECT_EQ(skin.windowFill(),
                  c.transparentWindow ? QColor(Qt::transparent) : QColor(0x20, 0x20, 0x20));
        EXPECT_EQ(skin.effects(), c.effects);
    });
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(SkinWindows, SkinGraphicsPath, testing::ValuesIn(kGraphicsPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari

#include "SkinWindowTest.moc"
