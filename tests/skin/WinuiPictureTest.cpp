#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <gtest/gtest.h>

// Where the drawing is the behaviour: the Windows 11 variants in fixed states, light and dark,
// compared with their reference pictures.

namespace Vonari {
namespace WinuiPictureTest {
namespace {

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

struct PictureCase {
  const char *name;
  bool light;
  const char *picture;
};

const PictureCase kPictureCases[] = {
    {"Light", true, "winui-variants-light"},
    {"Dark", false, "winui-variants-dark"},
};

// A page whose column fills the window, so that the footer takes the rest.
QByteArray fillingPage(const QByteArray &items) {
  return "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
         "Window { width: 360; height: 480; color: skin.color.surface\n"
         "  ColumnLayout { anchors.fill: parent; spacing: 0\n" +
         items + "\n  }\n}\n";
}

class WinuiPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(WinuiPictures, MatchTheirReference) {
  const PictureCase &c = GetParam();
  runOnWinui(c.light, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(fillingPage(kVariantSheet)), QString());
    const QString problem = pictureProblem(page, c.picture);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiPictures, testing::ValuesIn(kPictureCases),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace WinuiPictureTest
} // namespace Vonari
