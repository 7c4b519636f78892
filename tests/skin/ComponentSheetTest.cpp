/*
 * Compares whole pages of components with stored reference pictures, one case for each mix of
 * language, light or dark and graphics that is listed. A case puts the type ramp in front of its
 * own sheet of items, loads both as one column and hands the window to pictureProblem, whose empty
 * answer means a match. Each case runs in a process of its own, so the graphics chosen for one
 * cannot carry over to another.
 */
#include "ComponentPage.h"

#include "common/GraphicsProbe.h"
#include "support/ComponentWindow.h"
#include "support/PictureCheck.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

// Where the drawing is the behaviour: each component in a fixed state, compared
// with its reference picture.

namespace Vonari {
namespace {

// Every case starts with this ramp, so a change to it alters all the references at once. The
// closing line break matters, because a case's items are appended directly behind it.
constexpr char kTypeRamp[] =
    "VoLabel { style: 'title'; content: 'Title' }\n"
    "VoLabel { style: 'h1'; content: 'Heading one' }\n"
    "VoLabel { style: 'h2'; content: 'Heading two' }\n"
    "VoLabel { style: 'h3'; content: 'Heading three' }\n"
    "VoLabel { style: 'h4'; content: 'Heading four' }\n"
    "VoLabel { content: 'Body text' }\n"
    "VoLabel { style: 'caption'; role: 'textSecondary'; content: 'Caption' }\n"
    "VoLabel { style: 'small'; role: 'textTertiary'; content: 'Small' }\n";

// Every base component the mac skin draws.
constexpr char kMacSheet[] =
    "VoHeader { content: 'Display'; sub: 'Larger text'; icon: true }\n"
    "VoSep {}\n"
    "VoSection { title: 'Section'; inset: 14\n"
    "  VoLabel { content: 'Inside the section' } }\n"
    "RowLayout { Layout.leftMargin: 14; spacing: 8\n"
    "  VoButton { content: 'Apply' }\n"
    "  VoButton { content: 'Default'; highlighted: true }\n"
    "  VoButton { content: 'Settings'; glyph: 'settings' } }\n"
    "RowLayout { Layout.leftMargin: 14; Layout.topMargin: 8; spacing: 8\n"
    "  VoTile { implicitWidth: 80 }\n"
    "  VoTile { implicitWidth: 80; checked: true }\n"
    "  Item { implicitWidth: 70; implicitHeight: 30\n"
    "    VoFace { x: 5; y: 5; width: 60; height: 20; focused: true } } }\n"
    "VoFooter { Layout.topMargin: 12\n"
    "  VoLogo {}\n"
    "  Item { Layout.fillWidth: true }\n"
    "  VoSmallBtn { glyph: 'settings'; content: 'Settings' }\n"
    "  VoSmallBtn { glyph: 'exit' } }\n";

// What no Windows 11 variant replaces.
constexpr char kWinuiSheet[] =
    "VoHeader { content: 'Display'; sub: 'Larger text' }\n"
    "VoSep {}\n"
    "RowLayout { Layout.leftMargin: 24; VoLogo {} }\n";

// Describes one picture to check. The name becomes part of the gtest name, so it has to be unique
// and made of letters, digits or underscores.
struct SheetCase {
  const char *name;
  const char *language;
  bool light;
  // True asks for raster graphics before the window is made; false leaves the choice as it stands.
  bool raster;
  const char *picture;
  // QML text that follows the type ramp on the page.
  const char *items;
};

// The two mac cases share one sheet and differ only in their graphics. Each has a reference of its
// own, since two renderers need not give the same pixels.
const SheetCase kSheetCases[] = {
    {"Mac", "mac", false, false, "components-mac", kMacSheet},
    {"MacSoftware", "mac", false, true, "components-mac-software", kMacSheet},
    {"WinuiLight", "winui", true, false, "components-winui-light", kWinuiSheet},
    {"WinuiDark", "winui", false, false, "components-winui-dark", kWinuiSheet},
};

class ComponentSheet : public testing::TestWithParam<SheetCase> {};

TEST_P(ComponentSheet, MatchesItsReference) {
  const SheetCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    // This has to come before the window is built, because Qt Quick settles its rendering backend
    // with the first window.
    if (c.raster)
      chooseGraphics(QStringLiteral("raster"));
    ComponentWindow page(QString::fromLatin1(c.language), c.light);
    // The QByteArray makes the plus join the texts; two plain character arrays cannot be added.
    ASSERT_EQ(
        page.load(pageInColumn(QByteArray(kTypeRamp) + c.items, 320, 480)),
        QString());
    const QString problem = pictureProblem(page, c.picture);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  });
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentSheet,
                         testing::ValuesIn(kSheetCases), [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari
