/*
 * Builds menu controls from snippets of QML, loads them in the Windows 11 skin and measures the
 * result in scene coordinates. Items inside a control are found by a property they carry rather
 * than by type, and are handled in reading order, so an index into the found items matches an
 * index into the case tables. Expected sizes come from the skin's own metrics. The tests then
 * compare positions, accessible names, pixels, the cursor and the signals that real mouse clicks
 * cause.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCursor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

// The Windows 11 menu controls and cards: the grid of choice tiles, the
// text-size tiles with their bars, the settings cards and the how-to-connect
// card.

namespace Vonari {
namespace WinuiMenuTest {
namespace {

// The items under the root that carry the property and are shown, in reading
// order.
QList<QQuickItem *> shownWith(QQuickItem *root, const char *property) {
  // A hidden child is skipped with everything beneath it. A match does not end the descent, so an
  // item and a descendant of it are both returned when both carry the property.
  QList<QQuickItem *> found;
  const QList<QQuickItem *> children = root->childItems();
  for (QQuickItem *child : children) {
    if (!child->isVisible())
      continue;
    if (child->property(property).isValid())
      found << child;
    found << shownWith(child, property);
  }
  // Every level of the recursion sorts its own list, but only the outermost sort puts items of
  // different parents in one common order. Being stable, it keeps tree order for items that start
  // at the same point.
  std::stable_sort(
      found.begin(), found.end(), [](const QQuickItem *a, const QQuickItem *b) {
        const QRect boxA = sceneBox(a);
        const QRect boxB = sceneBox(b);
        // Items count as one row only when their tops are equal to the pixel; a tile one pixel
        // lower would sort after the whole row.
        return boxA.y() != boxB.y() ? boxA.y() < boxB.y() : boxA.x() < boxB.x();
      });
  return found;
}

// The rank of each value among the distinct values.
std::vector<int> ranks(const std::vector<int> &values) {
  // The set drops duplicates and sorts, so the distance from its start is the rank. For example,
  // left edges 10, 130, 250, 10 give 0, 1, 2, 0, which turns pixel positions into column numbers.
  const std::set<int> distinct(values.begin(), values.end());
  std::vector<int> result;
  for (int value : values)
    result.push_back(
        int(std::distance(distinct.begin(), distinct.find(value))));
  return result;
}

// One set of options and the grid expected from it. The cells and names run in parallel and cover
// shown options only, so a hidden option has an entry in neither.
struct GridCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char *name;
  const char *options;
  // Row and column of each shown option, in order.
  std::vector<std::pair<int, int>> cells;
  std::vector<const char *> names;
};

// The first option is the model's answer.
const GridCase kGridCases[] = {
    {"TwoShown",
     "VoOption { text: 'Mirror'; glyph: 'mirror'; checked: true }\n"
     "VoOption { text: 'Extend'; glyph: 'extend' }\n",
     {{0, 0}, {0, 1}},
     {"Mirror", "Extend"}},
    {"FourShown",
     "VoOption { text: 'One'; checked: true }\nVoOption { text: 'Two' }\n"
     "VoOption { text: 'Three' }\nVoOption { text: 'Four' }\n",
     {{0, 0}, {0, 1}, {0, 2}, {1, 0}},
     {"One", "Two", "Three", "Four"}},
    {"HiddenLeavesNoHole",
     "VoOption { text: 'One'; checked: true }\n"
     "VoOption { text: 'Two'; shown: false }\n"
     "VoOption { text: 'Three' }\nVoOption { text: 'Four' }\n",
     {{0, 0}, {0, 1}, {0, 2}},
     {"One", "Three", "Four"}},
};

class WinuiChoiceGrid : public testing::TestWithParam<GridCase> {};

// Each option as the choice holds it, in its order.
QList<QObject *> optionsOf(QQuickItem *choice) {
  // Walks the object children, not the visual ones, and knows an option by its chosen() signal.
  // Hidden options are included, so a caller that pairs options with tiles must filter them first.
  QList<QObject *> options;
  for (QObject *child : choice->children())
    if (child->metaObject()->indexOfSignal("chosen()") >= 0)
      options << child;
  return options;
}

TEST_P(WinuiChoiceGrid, PutsEachShownOptionInTheNextCellAndAsksOnlyForANewOne) {
  const GridCase &c = GetParam();
  runOnWinui(true, [&c](ComponentWindow &page) {
    // The cells in the table are written for three columns; with another number the fourth option
    // would not wrap to row 1, column 0.
    ASSERT_EQ(metricOf(page, "choiceColumns"), 3);
    ASSERT_EQ(page.load(pageInColumn("VoChoice { objectName: 'choice'\n" +
                                         QByteArray(c.options) + "}\n",
                                     360, 240)),
              QString());
    QQuickItem *choice = page.item("choice");
    EXPECT_EQ(choice->property("shown").toInt(), int(c.cells.size()));
    // Accessibility is switched on before the tiles' nodes are asked for below.
    QAccessible::setActive(true);
    // The inkQuiet property is what marks a tile here. The size check that follows also protects
    // the indexing of the case's cells and names.
    const QList<QQuickItem *> tiles = shownWith(choice, "inkQuiet");
    ASSERT_EQ(tiles.size(), qsizetype(c.cells.size()));
    std::vector<int> xs, ys;
    for (const QQuickItem *tile : tiles) {
      xs.push_back(sceneBox(tile).x());
      ys.push_back(sceneBox(tile).y());
      EXPECT_EQ(tile->width(), tiles.first()->width());
    }
    const std::vector<int> columns = ranks(xs);
    const std::vector<int> rows = ranks(ys);
    for (qsizetype i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      EXPECT_EQ(rows[i], c.cells[i].first);
      EXPECT_EQ(columns[i], c.cells[i].second);
      // The tile is named after the option; its caption keeps quiet.
      QAccessibleInterface *node =
          QAccessible::queryAccessibleInterface(tiles[i]);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->role(), QAccessible::RadioButton);
      EXPECT_EQ(node->text(QAccessible::Name), QString::fromLatin1(c.names[i]));
    }
    // The columns share the width: the grid fills its row whatever the count.
    const int columnCount =
        *std::max_element(columns.begin(), columns.end()) + 1;
    // The count comes from the columns in use, not from the metric: two options give a highest
    // column of 1, hence two columns and one gap, and each tile takes half of what is left. The
    // tolerance of 1 allows for rounding to whole pixels.
    const int gap = metricOf(page, "choiceGap");
    EXPECT_NEAR(tiles.first()->width(),
                (choice->width() - (columnCount - 1) * gap) / columnCount, 1);

    // A click asks for an option only when the model has not chosen it, and
    // asking changes nothing until the model answers.
    QList<QObject *> shownOptions;
    // Leaving out hidden options makes index i mean the same option here as in the tiles. In
    // HiddenLeavesNoHole, tile 1 belongs to 'Three', not to the hidden 'Two'.
    for (QObject *option : optionsOf(choice))
      if (option->property("shown").toBool())
        shownOptions << option;
    ASSERT_EQ(shownOptions.size(), tiles.size());
    for (int i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(i);
      // The signal is declared in QML and has no C++ member to point to, so the spy connects by
      // its text signature.
      QSignalSpy chosen(shownOptions[i], SIGNAL(chosen()));
      QTest::mouseClick(page.window(), Qt::LeftButton, {},
                        sceneBox(tiles[i]).center());
      // Option 0 is the one already checked in every case, so its click must stay silent while
      // each other click asks exactly once.
      EXPECT_EQ(chosen.count(), i == 0 ? 0 : 1);
      // No model answers in this test, so the check mark has to stay on the first tile after every
      // click.
      EXPECT_EQ(tiles[i]->property("checked").toBool(), i == 0);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiChoiceGrid, testing::ValuesIn(kGridCases),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

// Gives the word as UTF-8 because it is pasted into QML source. It lands between single quotes
// there, so it must not contain one itself.
QByteArray wordOf(ComponentWindow &page, const char *name) {
  return page.skin().word().value(QLatin1String(name)).toString().toUtf8();
}

// Three options in the menu's width leave each cell as wide as its tile; the
// menu's own option words still read whole under it.
TEST(WinuiChoiceCaption, TheMenusOptionWordsReadWholeInThreeColumns) {
  runOnWinui(true, [](ComponentWindow &page) {
    const int inset = metricOf(page, "pageInset");
    const QByteArray words[] = {"Mirror " + wordOf(page, "thisComputer"),
                                wordOf(page, "separateDisplay"),
                                "Stand-in"};
    QByteArray options;
    for (const QByteArray &word : words)
      options += "VoOption { text: '" + word + "' }\n";
    // The page is as wide as the menu and the choice is inset on both sides, so the captions get
    // the room they have in the menu.
    ASSERT_EQ(page.load(pageInColumn(
                  "VoChoice { objectName: 'choice'; Layout.leftMargin: " +
                      QByteArray::number(inset) + "; Layout.rightMargin: " +
                      QByteArray::number(inset) + "\n" + options + "}\n",
                  metricOf(page, "popupWidth"), 240)),
              QString());
    // Text items carry a truncated property, so this finds the captions. The count check keeps the
    // loop from passing with nothing to look at.
    const QList<QQuickItem *> captions =
        shownWith(page.item("choice"), "truncated");
    ASSERT_EQ(captions.size(), 3);
    for (const QQuickItem *caption : captions) {
      SCOPED_TRACE(caption->property("text").toString().toStdString());
      EXPECT_FALSE(caption->property("truncated").toBool());
    }
  });
}

// What one text-size level should draw: the number of bars and the height of each.
struct BarsCase {
  const char *name;
  int level;
  bool checked;
  int bars;
  int height;
};

// One bar fewer and one pixel taller per level: the count is 5 minus the level and the height is
// the level plus 2, so level 3 has two bars of height 5.
const BarsCase kBarsCases[] = {
    {"LevelZero", 0, false, 5, 2},
    {"LevelOneChosen", 1, true, 4, 3},
    {"LevelThree", 3, false, 2, 5},
};

// The parameter is the scheme: true for light, false for dark.
class WinuiSizeBars : public testing::TestWithParam<bool> {};

// Puts one preset per case and a captioned one in a single row, then checks the bars' number, size
// and colour against one grab of the page.
TEST_P(WinuiSizeBars, DrawFewerTallerBarsAsTheTextGrowsInTheTilesInk) {
  const bool light = GetParam();
  runOnWinui(light, [](ComponentWindow &page) {
    QByteArray items = "RowLayout { Layout.leftMargin: 10; spacing: 10\n";
    for (const BarsCase &c : kBarsCases)
      items += QByteArray("VoSize { objectName: '") + c.name +
               "'; level: " + QByteArray::number(c.level) +
               "; checked: " + (c.checked ? "true" : "false") + " }\n";
    // The second brace closes the RowLayout opened in the first piece; presets must be added
    // before this point.
    items += "VoSize { objectName: 'captioned'; content: 'Default' } }\n";
    ASSERT_EQ(page.load(pageInColumn(items, 360, 160)), QString());
    QAccessible::setActive(true);
    const int wide = metricOf(page, "tileGlyph");
    const QImage grab = page.grab();
    for (const BarsCase &c : kBarsCases) {
      SCOPED_TRACE(c.name);
      QQuickItem *preset = page.item(c.name);
      const QList<QQuickItem *> tiles = shownWith(preset, "inkQuiet");
      ASSERT_EQ(tiles.size(), 1);
      QQuickItem *bars = preset->findChild<QQuickItem *>("bars");
      ASSERT_NE(bars, nullptr);
      // The bars are found by their radius property and come back from top to bottom, so i below
      // is a bar's place in the stack.
      const QList<QQuickItem *> drawn = shownWith(bars, "radius");
      ASSERT_EQ(drawn.size(), c.bars);
      // The chosen tile is filled with the accent and uses the full ink. The others use the quiet
      // ink on the fill, which must itself be laid over the surface first to get the colour behind
      // the bar.
      const QColor ink =
          tiles[0]->property(c.checked ? "ink" : "inkQuiet").value<QColor>();
      const QColor behind = c.checked ? roleColour(page, "accent")
                                      : over(roleColour(page, "fill"),
                                             roleColour(page, "surface"));
      for (int i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i]->height(), c.height);
        // Bars alternate from the top between full width and seven tenths of it, rounded: with a
        // full width of 20, the second and fourth would be 14.
        EXPECT_EQ(drawn[i]->width(), i % 2 == 0 ? wide : qRound(0.7 * wide));
        const QRect box = sceneBox(drawn[i]);
        // Sampled halfway along the bar, away from the rounded corners, where the ink would be
        // mixed with the background.
        EXPECT_TRUE(nearColour(grab.pixelColor(box.center().x(), box.top()),
                               over(ink, behind)));
      }
      // Without a caption the tile is named by its level and the caption
      // line is still there.
      QAccessibleInterface *node =
          QAccessible::queryAccessibleInterface(tiles[0]);
      ASSERT_NE(node, nullptr);
      // Levels count from 0 but the spoken name counts from 1, so level 3 reads as "Text size 4".
      EXPECT_EQ(node->text(QAccessible::Name),
                QStringLiteral("Text size %1").arg(c.level + 1));
      EXPECT_EQ(preset->height(), page.item("captioned")->height());
    }
    QAccessibleInterface *captioned = QAccessible::queryAccessibleInterface(
        shownWith(page.item("captioned"), "inkQuiet").first());
    EXPECT_EQ(captioned->text(QAccessible::Name), QStringLiteral("Default"));
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiSizeBars, testing::Bool(), schemeName);

// Compares a clickable card with a plain one that holds a switch, then checks that a third, with a
// long wrapped description, outgrows the standard height.
TEST(WinuiRow, OnlyAClickableCardShowsTheChevronAndThePointingHand) {
  runOnWinui(true, [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn(
                  "VoRow { objectName: 'open'; title: 'Display'; clickable: "
                  "true }\n"
                  "VoRow { objectName: 'plain'; title: 'Keep awake'; glyph: "
                  "'settings'\n"
                  "  VoSwitch {} }\n"
                  "VoRow { objectName: 'long'; title: 'Start at login'; wrap: "
                  "true; desc: 'The program opens when you sign in, on its "
                  "own, every time, without asking' }\n",
                  300, 260)),
              QString());
    const struct {
      const char *name;
      bool clickable;
    } cards[] = {{"open", true}, {"plain", false}};
    // The clickable card comes first, so the plain one has to bring the cursor back from the hand
    // to the arrow.
    for (const auto &card : cards) {
      SCOPED_TRACE(card.name);
      QQuickItem *row = page.item(card.name);
      QSignalSpy clicked(row, SIGNAL(clicked()));
      const QQuickItem *chevron = row->findChild<QQuickItem *>("chevron");
      // The chevron exists in both cards; only its visibility tells them apart.
      ASSERT_NE(chevron, nullptr);
      EXPECT_EQ(chevron->isVisible(), card.clickable);
      // Under the pointer: the title's middle, away from any control.
      const QPoint over =
          row->mapToScene(QPointF(row->width() / 3, row->height() / 2))
              .toPoint();
      QTest::mouseMove(page.window(), over);
      // The cursor may change only after the move has been processed, so it is polled. The check
      // after the wait is the one that decides.
      serveUntil([&] {
        return page.window()->cursor().shape() ==
               (card.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
      });
      EXPECT_EQ(page.window()->cursor().shape(),
                card.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
      QTest::mouseClick(page.window(), Qt::LeftButton, {}, over);
      EXPECT_EQ(clicked.count(), card.clickable ? 1 : 0);
      EXPECT_EQ(row->height(), metricOf(page, "cardHeight"));
    }
    // A card whose words need more room grows around them.
    QQuickItem *longRow = page.item("long");
    EXPECT_GT(longRow->height(), metricOf(page, "cardHeight"));
  });
}

// One state of the card, given as QML properties, with the footnote it should show.
struct IntroShape {
  const char *name;
  const char *properties;
  const char *footnote; // null when hidden
};

const IntroShape kIntroShapes[] = {
    {"Supported", "hostname: 'studio-pc'; address: '10.0.0.2'; port: 5901",
     "Not shown? Try address 10.0.0.2"},
    {"NotSupported", "supported: false; address: '10.0.0.2'", nullptr},
    {"Compat", "compat: true; address: '10.0.0.2'; port: 5901",
     "To connect to a KV-4, disable VNC mode in Advanced"},
};

// Each shape is loaded on its own page, in the dark scheme.
class WinuiIntro : public testing::TestWithParam<IntroShape> {};

TEST_P(WinuiIntro, StacksItsItemsInsideTheCardWithoutOverlap) {
  const IntroShape &c = GetParam();
  runOnWinui(false, [&c](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn("Item { implicitHeight: 20 }\n"
                                     "VoIntro { objectName: 'intro'; " +
                                         QByteArray(c.properties) + " }\n",
                                     300, 400)),
              QString());
    QQuickItem *intro = page.item("intro");
    const QRect whole = sceneBox(intro);
    // An empty box that stands in for an item above the first one. With a height of 0 its bottom()
    // is one less than its y, so for a card at 20 and a gap of 8 it is 27, and the first item must
    // start at 28 or lower.
    QRect previous(whole.x(), whole.y() + metricOf(page, "layerGap"), 0, 0);
    int shown = 0;
    // The names are listed in the order the items must appear from top to bottom; hidden ones are
    // passed over and leave previous unchanged.
    for (const char *name : {"introPicture", "introHeading",
                             "introInstructions", "introFootnote"}) {
      SCOPED_TRACE(name);
      const QQuickItem *item = page.item(name);
      ASSERT_NE(item, nullptr);
      if (!item->isVisible())
        continue;
      ++shown;
      const QRect box = sceneBox(item);
      EXPECT_GT(box.height(), 0);
      // QRect's bottom() is the last row inside the box, so adding 1 lets two items touch but not
      // share a row.
      EXPECT_GE(box.top(), previous.bottom() + 1);
      EXPECT_TRUE(whole.contains(box));
      previous = box;
    }
    // Two items show in every shape, one more with a footnote and one more unless the properties
    // mention compat. That makes 4 for Supported, 3 for NotSupported and 3 for Compat.
    EXPECT_EQ(shown, 2 + (c.footnote != nullptr ? 1 : 0) +
                         (QByteArray(c.properties).contains("compat") ? 0 : 1));
    // The card ends its column: no air under it.
    EXPECT_EQ(whole.bottom() - previous.bottom(),
              metricOf(page, "layerPadding"));
    if (c.footnote != nullptr) {
      EXPECT_EQ(page.item("introFootnote")->property("text").toString(),
                QString::fromLatin1(c.footnote));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiIntro, testing::ValuesIn(kIntroShapes),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace WinuiMenuTest
} // namespace Vonari
