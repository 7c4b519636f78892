/*
 * Draws two sheets of components in the light and the dark scheme and compares each window with a
 * stored picture. Each row of the case table joins a sheet to a scheme, a picture name and a
 * window size. The sheets are bare QML fragments, which fillingPage wraps in a window with a
 * column before the one parameterised test loads them through runOnWinui and passes the page to
 * pictureProblem. A change to a sheet therefore changes both its light and its dark picture.
 */
#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

// Where the drawing is the behaviour: the Windows 11 variants in fixed states, light and dark,
// compared with their reference pictures.

namespace Vonari {
namespace WinuiPictureTest {
namespace {

// These items become children of the column in fillingPage, which is why they can use Layout
// properties without imports of their own. The VoFace sits in a plain Item because a RowLayout
// would place a direct child itself and override its x and y. In that 90 by 48 box the 80 by 30
// face at 5, 9 keeps 5 px free at each side and 9 px above and below, room for what is drawn
// outside its edge.
constexpr char kVariantSheet[] =
    "RowLayout { Layout.leftMargin: 12; Layout.topMargin: 12; spacing: 8\n"
    "  VoButton { content: 'Apply' }\n"
    "  VoButton { content: 'Connect'; highlighted: true }\n"
    "  VoButton { content: 'Later'; flat: true }\n"
    "  VoButton { glyph: 'settings' } }\n"
    "RowLayout { Layout.leftMargin: 12; Layout.topMargin: 8; spacing: 8\n"
    "  VoButton { content: 'Apply'; enabled: false }\n"
    "  VoButton { content: 'Connect'; highlighted: true; enabled: false }\n"
    "  VoButton { content: 'Later'; flat: true; enabled: false } }\n"
    "RowLayout { Layout.leftMargin: 12; Layout.topMargin: 8; spacing: 8\n"
    "  VoTile { implicitWidth: 80 }\n"
    "  VoTile { implicitWidth: 80; checked: true }\n"
    "  Item { implicitWidth: 90; implicitHeight: 48\n"
    "    VoFace { x: 5; y: 9; width: 80; height: 30; focused: true; "
    "elevated: true; fill: skin.color.fill } } }\n"
    "RowLayout { Layout.leftMargin: 12; Layout.topMargin: 8; spacing: 8\n"
    "  VoGlyph { name: 'settings' }\n"
    "  VoGlyph { name: 'exit'; size: 24 }\n"
    "  VoGlyph { name: 'chevron'; tint: skin.color.accent }\n"
    "  VoGlyph { name: 'no-such-icon'; src: 'qrc:/ic_zoom.png' } }\n"
    "VoSection { title: 'Display'; sub: 'How the tablet shows the PC'\n"
    "  VoLabel { content: 'A card' }\n"
    "  VoLabel { content: 'Another card' } }\n"
    "VoFooter {\n"
    "  VoSmallBtn { glyph: 'settings'; content: 'Settings' }\n"
    "  Item { Layout.fillWidth: true }\n"
    "  VoSmallBtn { glyph: 'exit'; a11yName: 'Quit' } }\n";

// The menu controls and cards in their states.
constexpr char kMenuSheet[] =
    "VoChoice {\n"
    "  VoOption { text: 'Mirror'; glyph: 'mirror'; checked: true }\n"
    "  VoOption { text: 'Extend'; glyph: 'extend' }\n"
    "  VoOption { text: 'An option too long for its tile'; src: "
    "'qrc:/ic_screen.png' } }\n"
    "RowLayout { Layout.leftMargin: 12; spacing: 8\n"
    "  VoSize { level: 0 }\n"
    "  VoSize { level: 1; content: 'Default'; checked: true }\n"
    "  VoSize { level: 2; content: 'Larger' }\n"
    "  VoSize { level: 3; enabled: false } }\n"
    "RowLayout { Layout.leftMargin: 12; Layout.topMargin: 8; spacing: 16\n"
    "  VoSwitch {}\n"
    "  VoSwitch { on: true }\n"
    "  VoSwitch { enabled: false }\n"
    "  VoSwitch { on: true; enabled: false } }\n"
    "ColumnLayout { Layout.leftMargin: 12; Layout.rightMargin: 12; "
    "Layout.topMargin: 8; spacing: 4\n"
    "  VoSlider { level: 0 }\n"
    "  VoSlider { level: 60 }\n"
    "  VoSlider { level: 30; warmLeft: true; glyph: 'warmth' } }\n"
    "VoRadio { Layout.fillWidth: true; content: 'Chosen row'; checked: true }\n"
    "VoRadio { Layout.fillWidth: true; content: 'Other row' }\n"
    "VoSection { title: 'Settings'\n"
    "  VoRow { title: 'Keep the PC awake'; glyph: 'settings'\n"
    "    VoSwitch { on: true } }\n"
    "  VoRow { title: 'Display'; desc: 'Mirror or extend'; clickable: true }\n"
    "  VoRow { title: 'A card with a title far too long for it' } }\n"
    "VoIntro { hostname: 'studio-pc'; address: '10.0.0.2'; port: 5901 }\n"
    "Window { id: asleep }\n"
    "VoCaption { Layout.fillWidth: true; Layout.topMargin: 8; title: 'Brevane "
    "Link'; glyph: 'settings' }\n"
    "VoCaption { Layout.fillWidth: true; window: asleep; title: 'Brevane Link "
    "while another window is active'; glyph: 'settings' }\n";

struct PictureCase {
  // Ends the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores.
  const char *name;
  bool light;
  // The reference picture's name as pictureProblem takes it; its hyphens would not be allowed in a
  // test name.
  const char *picture;
  const char *items;
  int width;
  int height;
};

// The light and dark rows of a sheet differ only in scheme and names. Keep their sizes equal, and
// change the height when a sheet grows, since the window does not follow its content.
const PictureCase kPictureCases[] = {
    {"Light", true, "winui-variants-light", kVariantSheet, 360, 480},
    {"Dark", false, "winui-variants-dark", kVariantSheet, 360, 480},
    {"MenuLight", true, "winui-menu-light", kMenuSheet, 360, 980},
    {"MenuDark", false, "winui-menu-dark", kMenuSheet, 360, 980},
};

// A page whose column fills the window, so that the footer takes the rest.
QByteArray fillingPage(const PictureCase &c) {
  // The sheet's text goes in unchanged before the two closing braces, so it must balance its own.
  // The first menu row gives "width: 360; height: 980".
  return "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
         "Window { width: " +
         QByteArray::number(c.width) +
         "; height: " + QByteArray::number(c.height) +
         "; color: skin.color.surface\n"
         "  ColumnLayout { anchors.fill: parent; spacing: 0\n" +
         QByteArray(c.items) + "\n  }\n}\n";
}

class WinuiPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(WinuiPictures, MatchTheirReference) {
  const PictureCase &c = GetParam();
  runOnWinui(c.light, [&](ComponentWindow &page) {
    // An empty string means the page loaded. A failed load leaves the lambda here, so its error is
    // reported and not a misleading picture difference.
    ASSERT_EQ(page.load(fillingPage(c)), QString());
    // A row of text on the translucent material's render path comes out a
    // step brighter or darker in some runs: three steps a channel are allowed.
    const QString problem = pictureProblem(page, c.picture, 3);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiPictures, testing::ValuesIn(kPictureCases),
                         [](const auto &info) {
                           // Gives names such as Winui/WinuiPictures.MatchTheirReference/MenuDark,
                           // by which a single picture can be run.
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace WinuiPictureTest
} // namespace Vonari
