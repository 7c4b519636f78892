/*
 * Clicks the skin's button components with synthetic mouse events in each page look, and reads
 * their role, name and state through Qt's accessibility interface. Signal spies count the clicks
 * from both routes, the mouse and the accessible press action, to show that they end in the same
 * signal. The counts run on through a test and are not reset, so the order of the events matters.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The buttons under the pointer, and what they tell accessibility.

namespace Vonari {
namespace {

// Gives the item's centre in scene coordinates, which the mouse helpers take as the position in
// the window.
QPoint middleOf(const QQuickItem *item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2))
      .toPoint();
}

// The interface belongs to Qt's accessibility cache, so callers must not delete it. It can be
// null, when Qt has no interface for the object.
QAccessibleInterface *accessibleOf(QQuickItem *item) {
  return QAccessible::queryAccessibleInterface(item);
}

class ComponentPointer : public testing::TestWithParam<PageLook> {};

TEST_P(ComponentPointer,
       ASmallButtonClicksDimsWhilePressedAndTakesRightClicksOnlyWhenAsked) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    const bool mac = QLatin1String(look.language) == QLatin1String("mac");
    // The mac button dims while pressed; the Windows 11 one shows its pressed
    // fill instead.
    const double pressedOpacity = mac ? 0.5 : 1.0;
    // The two buttons differ in where their name comes from, the content or a11yName, and in
    // whether they ask for right clicks. The loop below reads that second difference back from the
    // button.
    ASSERT_EQ(
        page.load(pageFree(
            "VoSmallBtn { objectName: 'plain'; x: 20; y: 20; glyph: "
            "'settings'; content: 'Settings'; a11yId: 'tray.settings' }\n"
            "VoSmallBtn { objectName: 'right'; x: 20; y: 60; glyph: "
            "'settings'; a11yName: 'Quit'; rightClickable: true }\n")),
        QString());
    QQuickWindow *window = page.window();
    for (const char *name : {"plain", "right"}) {
      SCOPED_TRACE(name);
      QQuickItem *button = page.item(name);
      const bool takesRight = button->property("rightClickable").toBool();
      EXPECT_EQ(
          button->height(),
          page.skin().metric().value(QStringLiteral("buttonHeight")).toInt());
      // The spies have to exist before the first event to count it. The string form of the signal
      // is used because the button is held as a plain QQuickItem, which has no such member to
      // point to.
      QSignalSpy clicked(button, SIGNAL(clicked()));
      QSignalSpy rightClicked(button, SIGNAL(rightClicked()));
      const QPoint middle = middleOf(button);

      // The opacity is read straight after each event, with no wait for an animation, so a dimming
      // that faded in slowly would fail.
      EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
      QTest::mousePress(window, Qt::LeftButton, {}, middle);
      EXPECT_DOUBLE_EQ(button->opacity(), pressedOpacity);
      QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
      EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
      EXPECT_EQ(clicked.count(), 1);
      // A right click must not also count as a left one: clicked stays at 1 whether or not
      // rightClicked was given.
      QTest::mouseClick(window, Qt::RightButton, {}, middle);
      EXPECT_EQ(rightClicked.count(), takesRight ? 1 : 0);
      EXPECT_EQ(clicked.count(), 1);

      QAccessibleInterface *accessible = accessibleOf(button);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->role(), QAccessible::Button);
      EXPECT_TRUE(accessible->state().focusable);
      EXPECT_EQ(accessible->text(QAccessible::Name),
                takesRight ? QStringLiteral("Quit")
                           : QStringLiteral("Settings"));
      ASSERT_NE(accessible->actionInterface(), nullptr);
      // An assistive tool presses the button this way, without a pointer. It has to give the same
      // signal as the mouse, which takes the count from 1 to 2.
      accessible->actionInterface()->doAction(
          QAccessibleActionInterface::pressAction());
      EXPECT_EQ(clicked.count(), 2);
    }
    EXPECT_EQ(page.item("plain")->property("a11yId").toString(),
              QStringLiteral("tray.settings"));
  });
}

TEST_P(ComponentPointer,
       AButtonIsNamedByItsA11yNameElseItsTextAndATileIsARadioButton) {
  const PageLook &look = GetParam();
  runOnPage(look, [&](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoButton { objectName: 'worded'; x: 10; y: 10; content: "
                  "'Apply' }\n"
                  "VoButton { objectName: 'named'; x: 10; y: 60; content: 'X'; "
                  "a11yName: 'Close'; rightClickable: true }\n"
                  "VoTile { objectName: 'tile'; x: 10; y: 110; width: 80; "
                  "checked: true }\n",
                  240, 200)),
              QString());
    EXPECT_EQ(accessibleOf(page.item("worded"))->text(QAccessible::Name),
              QStringLiteral("Apply"));
    // This button has both a content and an a11yName, so the check shows which of the two wins.
    EXPECT_EQ(accessibleOf(page.item("named"))->text(QAccessible::Name),
              QStringLiteral("Close"));

    QQuickItem *named = page.item("named");
    QSignalSpy rightClicked(named, SIGNAL(rightClicked()));
    QTest::mouseClick(page.window(), Qt::RightButton, {}, middleOf(named));
    EXPECT_EQ(rightClicked.count(), 1);
    QQuickItem *worded = page.item("worded");
    // This button does not set rightClickable, so the check covers the default, in which a right
    // click gives no signal.
    QSignalSpy wordedRight(worded, SIGNAL(rightClicked()));
    QTest::mouseClick(page.window(), Qt::RightButton, {}, middleOf(worded));
    EXPECT_EQ(wordedRight.count(), 0);

    QAccessibleInterface *tile = accessibleOf(page.item("tile"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->role(), QAccessible::RadioButton);
    EXPECT_TRUE(tile->state().checkable);
    EXPECT_TRUE(tile->state().checked);
    // The same interface is asked again after the change, so the state has to be read from the
    // tile at each call and not kept from when the interface was made.
    page.item("tile")->setProperty("checked", false);
    EXPECT_FALSE(tile->state().checked);
  });
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentPointer,
                         testing::ValuesIn(kPageLooks), pageLookName);

} // namespace
} // namespace Vonari
