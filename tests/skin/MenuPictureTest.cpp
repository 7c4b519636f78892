/*
 * Renders the menu controls and the intro card in the mac skin and compares each grab with a named
 * reference picture. A table row supplies the QML, the page size and the picture's name; the test
 * loads the page on the xcb platform, presses the choice's last row where there is a choice, and
 * only then grabs and compares.
 */
#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/PictureCheck.h"
#include "support/WindowTests.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// The menu controls and cards as the mac skin draws them, compared with their
// reference pictures.

namespace Vonari {
namespace MenuPictureTest {

// The object name is what makes the test hold a button on this page. The last option's text is
// meant to be too long for the 260 wide page.
constexpr char kChoice[] =
    "VoChoice { objectName: 'pressMe'\n"
    "  VoOption { text: 'Mirror'; src: 'qrc:/ic_mirror.png'; checked: true }\n"
    "  VoOption { text: 'Extend'; src: 'qrc:/ic_extend.png' }\n"
    "  VoOption { text: 'A rather long option that does not fit'; "
    "src: 'qrc:/ic_screen.png' } }\n";

// Tiles with and without a caption, one checked and one bold, side by side.
constexpr char kSizes[] =
    "RowLayout { Layout.leftMargin: 14; Layout.topMargin: 6; spacing: 0\n"
    "  VoSize { src: 'qrc:/ic_zoom0.png'; level: 0 }\n"
    "  VoSize { src: 'qrc:/ic_zoom1.png'; content: 'Default'; checked: true }\n"
    "  VoSize { src: 'qrc:/ic_zoom2.png'; level: 2; content: 'Larger'; bold: "
    "true }\n"
    "  VoSize { src: 'qrc:/ic_zoom3.png'; level: 3 } }\n";

// A switch on and one off, with and without a description, then a title that is too long and one
// that wraps.
constexpr char kRows[] =
    "VoRow { title: 'Keep the PC awake'\n"
    "  VoSwitch { on: true } }\n"
    "VoRow { title: 'Start at login'; desc: 'Vonari opens with Windows'\n"
    "  VoSwitch {} }\n"
    "VoRow { title: 'A plain row with a title far too long for it' }\n"
    "VoRow { title: 'Wrapped title that goes on over two lines'; wrap: true; "
    "desc: 'And a description under it' }\n";

// The same three levels, at and near the ends, in both drawing directions.
constexpr char kSliders[] =
    "ColumnLayout { Layout.leftMargin: 14; Layout.rightMargin: 14; "
    "Layout.topMargin: 8; spacing: 8\n"
    "  VoSlider { level: 0 }\n"
    "  VoSlider { level: 10 }\n"
    "  VoSlider { level: 90 }\n"
    "  VoSlider { level: 0; warmLeft: true; glyph: 'warmth' }\n"
    "  VoSlider { level: 10; warmLeft: true; glyph: 'warmth' }\n"
    "  VoSlider { level: 90; warmLeft: true; glyph: 'warmth' } }\n";

struct PictureCase {
  const char *name;
  // Handed to PictureCheck::compare to pick the reference.
  const char *picture;
  const char *items;
  // Width and height of the page; changing either changes the grab and so needs a new reference.
  int width;
  int height;
};

const PictureCase kPictureCases[] = {
    {"Choice", "menu-choice-mac", kChoice, 260, 120},
    {"Sizes", "menu-sizes-mac", kSizes, 300, 100},
    {"Rows", "menu-rows-mac", kRows, 260, 180},
    {"Sliders", "menu-sliders-mac", kSliders, 260, 200},
    {"IntroSupported", "menu-intro-mac-supported",
     "VoIntro { hostname: 'studio-pc'; address: '10.0.0.2'; port: 5901 }\n",
     260, 260},
    {"IntroNotSupported", "menu-intro-mac-not-supported",
     "VoIntro { supported: false; address: '10.0.0.2'; port: 5901 }\n", 260,
     260},
    {"IntroCompat", "menu-intro-mac-compat",
     "VoIntro { compat: true; address: '10.0.0.2'; port: 5901 }\n", 260, 260},
};

class MenuPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(MenuPicture, MatchesItsReference) {
  const PictureCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    ComponentWindow page(QStringLiteral("mac"), false);
    ASSERT_EQ(page.load(pageInColumn(c.items, c.width, c.height)), QString());
    // The choice is pictured with its last option under a held button.
    if (QQuickItem *choice = page.item("pressMe")) {
      // The last child is taken to be the last option's row, so an item added after the options
      // would be pressed instead.
      const QQuickItem *last = choice->childItems().last();
      QTest::mousePress(
          page.window(), Qt::LeftButton, {},
          last->mapToScene(QPointF(20, last->height() / 2)).toPoint());
    }
    // The button is not released before this, so the pressed look is in the picture.
    const QImage grab = page.grab();
    ASSERT_FALSE(grab.isNull());
    const QString problem =
        PictureCheck::compare(grab, QString::fromLatin1(c.picture));
    // An empty string means a match; otherwise the text says what differs.
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  });
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuPicture, testing::ValuesIn(kPictureCases),
                         [](const auto &info) {
                           // Test names must be unique and free of spaces and dashes, unlike the
                           // picture names.
                           return std::string(info.param.name);
                         });

} // namespace MenuPictureTest
} // namespace Vonari
