#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The menu controls under the pointer: they show the model and only ask for a
// change.

namespace Vonari {
namespace MenuControlTest {

const PageLook kMac = kPageLooks[0];

QPoint sceneMiddle(const QQuickItem *item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2))
      .toPoint();
}

QPoint scenePoint(const QQuickItem *item, double x, double y) {
  return item->mapToScene(QPointF(x, y)).toPoint();
}

int metric(ComponentWindow &page, const char *name) {
  return page.skin().metric().value(QLatin1String(name)).toInt();
}

// The rows a choice made for its options, top to bottom.
QList<QQuickItem *> radiosOf(QQuickItem *choice) {
  QList<QQuickItem *> rows;
  for (QQuickItem *child : choice->childItems())
    if (child->property("content").isValid())
      rows << child;
  return rows;
}

// The switch and the slider keep the rule in both languages: the Windows 11
// variants repeat it in files of their own.
class MenuModelControls : public testing::TestWithParam<PageLook> {};

TEST_P(MenuModelControls, ASwitchTheModelRefusesKeepsShowingTheModel) {
  runOnPage(GetParam(), [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree(
                  "VoSwitch { objectName: 'switch'; x: 40; y: 20 }\n")),
              QString());
    QQuickItem *control = page.item("switch");
    QSignalSpy requested(control, SIGNAL(requested(bool)));
    const QPoint middle = sceneMiddle(control);

    // Each time the model refuses: the switch asks for the other state and
    // goes on showing the model's.
    for (const bool model : {false, true}) {
      SCOPED_TRACE(model);
      // A model that changes shows at once: the binding is in place.
      control->setProperty("on", model);
      EXPECT_EQ(control->property("checked").toBool(), model);
      QTest::mouseClick(page.window(), Qt::LeftButton, {}, middle);
      ASSERT_EQ(requested.count(), model ? 2 : 1);
      EXPECT_EQ(requested.last().at(0).toBool(), !model);
      EXPECT_EQ(control->property("checked").toBool(), model);
    }
    control->setProperty("on", false);
    EXPECT_FALSE(control->property("checked").toBool());
  });
}

// The slider inside the component: the one item that has a step size.
QQuickItem *innerSlider(QQuickItem *root) {
  for (QQuickItem *child : root->childItems())
    if (child->property("stepSize").isValid())
      return child;
  return nullptr;
}

TEST_P(MenuModelControls, ASliderReportsEveryMoveAndSpringsBackOnRelease) {
  runOnPage(GetParam(), [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree("VoSlider { objectName: 'slider'; x: 20; "
                                 "y: 20; width: 200; level: 40 }\n")),
              QString());
    QQuickItem *slider = page.item("slider");
    QQuickItem *inner = innerSlider(slider);
    ASSERT_NE(inner, nullptr);
    // The pointer's place for a value: the 20 px knob's middle travels over
    // the slider's width less the knob.
    const QRect box = sceneBox(inner);
    const int travel = box.width() - metric(page, "knobSize");
    ASSERT_GT(travel, 0);
    const auto at = [&](int value) {
      return QPoint(box.x() + metric(page, "knobSize") / 2 +
                        qRound(value * travel / 100.0),
                    box.center().y());
    };
    QSignalSpy moved(slider, SIGNAL(moved(int)));
    QQuickWindow *window = page.window();

    QTest::mousePress(window, Qt::LeftButton, {}, at(40));
    // A continuous slider may already move to the pressed point's exact value.
    moved.clear();
    for (int value : {50, 60, 70})
      QTest::mouseMove(window, at(value));
    ASSERT_EQ(moved.count(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(moved.at(i).at(0).toInt(), 50 + 10 * i, 1);
    // Under the pointer the slider shows the drag, not the model.
    EXPECT_NEAR(inner->property("value").toDouble(), 70, 1);

    // The model took 60 of it and holds there; the hand keeps the knob.
    slider->setProperty("level", 60);
    EXPECT_NEAR(inner->property("value").toDouble(), 70, 1);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(70));
    EXPECT_EQ(inner->property("value").toDouble(), 60);
    slider->setProperty("level", 25);
    EXPECT_EQ(inner->property("value").toDouble(), 25);
    EXPECT_EQ(moved.count(), 3);
  });
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuModelControls,
                         testing::Values(kPageLooks[0], kPageLooks[1]),
                         pageLookName);

TEST(MenuControls, AWarmLeftSliderTurnsTheDrawingButNotTheValue) {
  runOnPage(kMac, [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageFree("VoSlider { objectName: 'slider'; x: 20; "
                                 "y: 20; width: 120; level: 40; warmLeft: "
                                 "true }\n")),
              QString());
    QQuickItem *slider = page.item("slider");
    QSignalSpy moved(slider, SIGNAL(moved(int)));
    const double y = slider->height() / 2;
    // Towards the left is towards the high end.
    QTest::mousePress(page.window(), Qt::LeftButton, {},
                      scenePoint(slider, 30, y));
    QTest::mouseMove(page.window(), scenePoint(slider, 20, y));
    QTest::mouseRelease(page.window(), Qt::LeftButton, {},
                        scenePoint(slider, 20, y));
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 80);
    EXPECT_EQ(moved.at(1).at(0).toInt(), 90);
  });
}

TEST(MenuControls, AChoiceAsksOnlyForAnOptionTheModelHasNotChosen) {
  runOnPage(kMac, [](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn(
                  "VoChoice { objectName: 'choice'\n"
                  "  VoOption { objectName: 'mirror'; text: 'Mirror'; "
                  "checked: true }\n"
                  "  VoOption { objectName: 'away'; text: 'Away'; shown: "
                  "false }\n"
                  "  VoOption { objectName: 'extend'; text: 'Extend' } }\n")),
              QString());
    QQuickItem *choice = page.item("choice");
    QObject *mirror = page.window()->findChild<QObject *>("mirror");
    QObject *extend = page.window()->findChild<QObject *>("extend");
    ASSERT_NE(mirror, nullptr);
    ASSERT_NE(extend, nullptr);
    QSignalSpy mirrorChosen(mirror, SIGNAL(chosen()));
    QSignalSpy extendChosen(extend, SIGNAL(chosen()));

    const QList<QQuickItem *> rows = radiosOf(choice);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[1]->isVisible());
    // The hidden option leaves no gap: the third row follows the first.
    EXPECT_EQ(rows[2]->y(), rows[0]->height() + metric(page, "choiceGap"));
    EXPECT_EQ(rows[0]->height(), metric(page, "rowHeight"));
    EXPECT_TRUE(rows[0]->property("checked").toBool());

    QTest::mouseClick(page.window(), Qt::LeftButton, {}, sceneMiddle(rows[0]));
    EXPECT_EQ(mirrorChosen.count(), 0);
    QTest::mouseClick(page.window(), Qt::LeftButton, {}, sceneMiddle(rows[2]));
    EXPECT_EQ(extendChosen.count(), 1);
    EXPECT_EQ(mirrorChosen.count(), 0);
    // Until the model says so the old answer stays checked.
    EXPECT_FALSE(rows[2]->property("checked").toBool());
    EXPECT_TRUE(rows[0]->property("checked").toBool());
    extend->setProperty("checked", true);
    mirror->setProperty("checked", false);
    EXPECT_TRUE(rows[2]->property("checked").toBool());
    QTest::mouseClick(page.window(), Qt::LeftButton, {}, sceneMiddle(rows[0]));
    EXPECT_EQ(mirrorChosen.count(), 1);
    EXPECT_EQ(extendChosen.count(), 1);
  });
}

TEST(MenuControls, ASizeTileOutlinesWhenCheckedOrHoveredAndDimsWhilePressed) {
  runOnPage(kMac, [](ComponentWindow &page) {
    const QByteArray picture = "src: 'qrc:/ic_zoom1.png'";
    ASSERT_EQ(page.load(pageFree(
                  "VoSize { objectName: 'plain'; x: 10; y: 10; content: "
                  "'Default'; " +
                      picture +
                      " }\n"
                      "VoSize { objectName: 'checked'; x: 90; y: 10; content: "
                      "'Larger'; checked: true; " +
                      picture +
                      " }\n"
                      "VoSize { objectName: 'bare'; x: 170; y: 10; " +
                      picture +
                      " }\n"
                      "VoSize { objectName: 'spaced'; x: 250; y: 10; content: "
                      "' '; " +
                      picture + " }\n",
                  340, 120)),
              QString());
    QQuickWindow *window = page.window();
    QQuickItem *plain = page.item("plain");
    QQuickItem *checked = page.item("checked");
    EXPECT_EQ(plain->width(), metric(page, "tileWidth"));
    EXPECT_EQ(plain->height(), metric(page, "tileHeight"));
    const QColor surface =
        page.skin().color().value(QStringLiteral("surface")).value<QColor>();
    // The outline's left stroke lies beside the swatch, where nothing else
    // draws.
    const int swatchMiddle =
        metric(page, "tileSwatchY") + metric(page, "tileSwatch") / 2;
    const auto outlined = [&](QQuickItem *tile) {
      const QColor seen =
          page.grab().pixelColor(scenePoint(tile, 7, swatchMiddle));
      return !nearColour(seen, surface);
    };

    EXPECT_FALSE(outlined(plain));
    EXPECT_TRUE(outlined(checked));
    QTest::mouseMove(window, sceneMiddle(plain));
    EXPECT_TRUE(outlined(plain));
    QTest::mouseMove(window, QPoint(5, 115));
    EXPECT_FALSE(outlined(plain));

    QSignalSpy clicked(plain, SIGNAL(clicked()));
    QTest::mousePress(window, Qt::LeftButton, {}, sceneMiddle(plain));
    EXPECT_DOUBLE_EQ(plain->opacity(), 0.5);
    QTest::mouseMove(window, QPoint(5, 115));
    EXPECT_DOUBLE_EQ(plain->opacity(), 1.0);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 115));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, sceneMiddle(plain));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(plain->property("checked").toBool());

    // Only a tile without a caption draws the hairline on the caption's line.
    const QImage grab = page.grab();
    const int hairY = metric(page, "tileLabelY") + metric(page, "tileHairLift");
    const auto hairlined = [&](const char *name) {
      const QQuickItem *tile = page.item(name);
      for (int x = 0; x < tile->width(); ++x)
        if (!nearColour(grab.pixelColor(scenePoint(tile, x, hairY)), surface))
          return true;
      return false;
    };
    EXPECT_TRUE(hairlined("bare"));
    EXPECT_FALSE(hairlined("spaced"));
  });
}

// The menu's row shares its width evenly among four tiles; the roomiest preset's
// caption is a little wider than its share and still reads whole, centred under
// its swatch.
TEST(MenuControls, ASizeCaptionWiderThanItsTileReadsWholeAndCentred) {
  runOnPage(kMac, [](ComponentWindow &page) {
    const QByteArray gutter = QByteArray::number(metric(page, "tileGutter"));
    const QByteArray tile = "VoSize { Layout.fillWidth: true; content: '";
    const QByteArray word =
        page.skin().word().value(QStringLiteral("moreSpace")).toString().toUtf8();
    ASSERT_EQ(page.load(pageInColumn(
                  "RowLayout { Layout.fillWidth: true; Layout.leftMargin: " +
                      gutter + "; Layout.rightMargin: " + gutter +
                      "; spacing: skin.metric.tileSpacing\n" + tile +
                      "Larger' }\n" + tile + "' }\n" + tile + "Default' }\n" +
                      "VoSize { objectName: 'roomy'; Layout.fillWidth: true; "
                      "content: '" +
                      word + "' } }\n",
                  metric(page, "popupWidth"), 120)),
              QString());
    const QQuickItem *roomy = page.item("roomy");
    const QQuickItem *caption = nullptr;
    const auto *content =
        roomy->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    for (const QQuickItem *child : content->childItems())
      if (child->property("truncated").isValid())
        caption = child;
    ASSERT_NE(caption, nullptr);
    ASSERT_GT(caption->implicitWidth(), roomy->width());

    EXPECT_FALSE(caption->property("truncated").toBool());
    EXPECT_GE(caption->width(), caption->implicitWidth());
    const QRectF box = caption->mapRectToItem(
        roomy, QRectF(0, 0, caption->width(), caption->height()));
    EXPECT_DOUBLE_EQ(box.center().x(), roomy->width() / 2);
  });
}

} // namespace MenuControlTest
} // namespace Vonari
