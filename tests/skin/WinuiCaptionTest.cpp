#include "ComponentPage.h"
#include "RecordingWindowServices.h"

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

// The Windows 11 title bar: the drag handed to the window services, the close
// button and its fills, and the dimming of an inactive window. Its absence
// before Windows 10, with the dialog's heading at the padding, is DialogTest's.

namespace Vonari {
namespace WinuiCaptionTest {
namespace {

// The mark of a caption button: the glyph inside it.
const QQuickItem *markOf(const QQuickItem *button) {
  for (const QQuickItem *child : button->findChildren<QQuickItem *>())
    if (child->property("traced").isValid())
      return child;
  return nullptr;
}

// A page with a title bar across its top, for the page's own window unless the
// QML says otherwise.
QByteArray captionPage(const QByteArray &caption) {
  return pageFree("VoCaption { objectName: 'caption'; width: parent.width; " +
                      caption + " }\n",
                  320, 120);
}

// Runs the scenario on a winui page of the QML, in a process of its own, with
// recording window services published as "backend".
template <typename Scenario>
void runWithServices(bool light, const QByteArray &qml, Scenario scenario) {
  runInFreshProcessOn("xcb", [&] {
    RecordingWindowServices backend; // outlives the page that calls it
    ComponentWindow page(QStringLiteral("winui"), light);
    page.publish(QStringLiteral("backend"), &backend);
    ASSERT_EQ(page.load(qml), QString());
    scenario(page, backend);
  });
}

TEST(WinuiCaption, APressOnTheBarHandsTheDragToTheWindowServices) {
  runWithServices(
      true,
      captionPage("window: Window.window; title: 'Brevane Link'; "
                  "glyph: 'settings'; a11yId: 'conflict.caption'"),
      [](ComponentWindow &page, RecordingWindowServices &backend) {
        page.window()->setObjectName(QStringLiteral("page"));
        QQuickItem *caption = page.item("caption");
        EXPECT_EQ(caption->height(), metricOf(page, "captionHeight"));
        QSignalSpy closed(caption, SIGNAL(closed()));
        // On the title, as on the icon or the empty bar.
        for (const QPoint at :
             {QPoint(120, 16), QPoint(24, 16), QPoint(240, 4)}) {
          QTest::mousePress(page.window(), Qt::LeftButton, {}, at);
          QTest::mouseRelease(page.window(), Qt::LeftButton, {}, at);
          EXPECT_EQ(backend.take(),
                    QStringList{QStringLiteral("dragWindow page")});
        }
        EXPECT_EQ(closed.count(), 0);

        // The close button closes and drags nothing.
        QQuickItem *close = page.item("captionClose");
        ASSERT_NE(close, nullptr);
        QAccessible::setActive(true);
        QAccessibleInterface *node =
            QAccessible::queryAccessibleInterface(close);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Close"));
        EXPECT_EQ(sceneBox(close), QRect(320 - metricOf(page, "captionButton"),
                                         0, metricOf(page, "captionButton"),
                                         metricOf(page, "captionHeight")));
        QTest::mouseClick(page.window(), Qt::LeftButton, {},
                          sceneBox(close).center());
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(backend.take(), QStringList());
      });
}

TEST(WinuiCaption, TheCloseFillShowsAtOnceAndFadesBackWhenThePointerLeaves) {
  runWithServices(
      false, captionPage("title: 'Brevane Link'"),
      [](ComponentWindow &page, RecordingWindowServices &) {
        const QRect close = sceneBox(page.item("captionClose"));
        // Left of the mark, inside the button.
        const QPoint inside(close.x() + 6, close.center().y());
        const QColor surface = roleColour(page, "surface");
        const QColor red = over(roleColour(page, "closeHover"), surface);
        EXPECT_TRUE(nearColour(page.grab().pixelColor(inside), surface));

        QTest::mouseMove(page.window(), inside);
        // No fade in: the first frame after the pointer came is the red.
        EXPECT_TRUE(nearColour(page.grab().pixelColor(inside), red));

        QTest::mouseMove(page.window(), QPoint(20, 80));
        // Going back takes frames: some lie between the two colours.
        bool between = false;
        const bool back = serveUntil(
            [&] {
              const QColor seen = page.grab().pixelColor(inside);
              between = between ||
                        (!nearColour(seen, red) && !nearColour(seen, surface));
              return nearColour(seen, surface);
            },
            3000);
        EXPECT_TRUE(back);
        EXPECT_TRUE(between);
      });
}

// The second bar belongs to a window that is not the active one.
TEST(WinuiCaption, AnInactiveWindowDimsTheTitleAndTheMark) {
  runWithServices(true,
                  pageFree("Window { id: other }\n"
                           "VoCaption { objectName: 'awake'; width: "
                           "parent.width; title: 'Awake' }\n"
                           "VoCaption { objectName: 'asleep'; y: 40; width: "
                           "parent.width; window: other; title: 'Asleep' }\n",
                           320, 120),
                  [](ComponentWindow &page, RecordingWindowServices &) {
                    const struct {
                      const char *name;
                      const char *ink;
                    } bars[] = {{"awake", "text"}, {"asleep", "textDisabled"}};
                    for (const auto &bar : bars) {
                      SCOPED_TRACE(bar.name);
                      QQuickItem *caption = page.item(bar.name);
                      const QColor ink = roleColour(page, bar.ink);
                      EXPECT_EQ(caption->property("ink").value<QColor>(), ink);
                      const QQuickItem *title =
                          caption->findChild<QQuickItem *>("captionTitle");
                      ASSERT_NE(title, nullptr);
                      EXPECT_EQ(title->property("color").value<QColor>(), ink);
                      const QQuickItem *close =
                          caption->findChild<QQuickItem *>("captionClose");
                      ASSERT_NE(close, nullptr);
                      const QQuickItem *mark = markOf(close);
                      ASSERT_NE(mark, nullptr);
                      EXPECT_EQ(mark->property("ink").value<QColor>(), ink);
                    }
                  });
}

} // namespace
} // namespace WinuiCaptionTest
} // namespace Vonari
