#pragma once

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/PictureCheck.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

// gtest finds it by the argument's namespace: Qt's strings print as text.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

// What the component tests share: the pages they are drawn on and the colours
// they expect.

namespace Vonari {

// A language in a scheme, as the component tests draw it.
struct PageLook {
  const char *language;
  bool light;
  const char *name;
};

inline constexpr PageLook kPageLooks[] = {
    {"mac", false, "Mac"},
    {"winui", true, "WinuiLight"},
    {"winui", false, "WinuiDark"},
};

inline void PrintTo(const PageLook &look, std::ostream *out) {
  *out << look.name;
}

inline std::string pageLookName(const testing::TestParamInfo<PageLook> &info) {
  return info.param.name;
}

// Runs the scenario on a page in the look, in a process of its own.
template <typename Scenario>
void runOnPage(const PageLook &look, Scenario scenario) {
  runInFreshProcessOn("xcb", [&] {
    ComponentWindow page(QString::fromLatin1(look.language), look.light);
    scenario(page);
  });
}

// Runs the scenario on a winui page in the light or dark scheme, in a process of
// its own.
template <typename Scenario> void runOnWinui(bool light, Scenario scenario) {
  runInFreshProcessOn("xcb", [&] {
    ComponentWindow page(QStringLiteral("winui"), light);
    scenario(page);
  });
}

// A window in the surface colour holding the given items in a column that fills
// it.
inline QByteArray pageInColumn(const QByteArray &items, int width = 240,
                               int height = 200) {
  return "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
         "Window { width: " +
         QByteArray::number(width) + "; height: " + QByteArray::number(height) +
         "; color: skin.color.surface\n"
         "  ColumnLayout { width: parent.width; spacing: 0\n" +
         items + "\n  }\n}\n";
}

// A window in the surface colour holding the given items where they place
// themselves.
inline QByteArray pageFree(const QByteArray &items, int width = 240,
                           int height = 200) {
  return "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
         "Window { width: " +
         QByteArray::number(width) + "; height: " + QByteArray::number(height) +
         "; color: skin.color.surface\n" + items + "\n}\n";
}

// The colour laid over an opaque one.
inline QColor over(const QColor &top, const QColor &bottom) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                          float(top.greenF() * a + bottom.greenF() * (1 - a)),
                          float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Within two steps a channel, for blending done by the graphics path.
inline bool nearColour(const QColor &a, const QColor &b) {
  return std::abs(a.red() - b.red()) <= 2 &&
         std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

// The skin's colour of the role; an empty name is transparent.
inline QColor roleColour(ComponentWindow &page, const char *name) {
  if (name[0] == '\0')
    return Qt::transparent;
  return page.skin().color().value(QLatin1String(name)).value<QColor>();
}

inline int metricOf(ComponentWindow &page, const char *name) {
  return page.skin().metric().value(QLatin1String(name)).toInt();
}

// The item's box in the window.
inline QRect sceneBox(const QQuickItem *item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
      .toRect();
}

// The pixel once any colour animation has reached the expected colour; the last
// one seen otherwise.
inline QColor settledPixel(ComponentWindow &page, const QPoint &at,
                           const QColor &expected) {
  constexpr int kSettleMs = 3000;
  QColor seen;
  serveUntil(
      [&] {
        seen = page.grab().pixelColor(at);
        return nearColour(seen, expected);
      },
      kSettleMs);
  return seen;
}

// How many pixels of the item's box the predicate takes.
template <typename Predicate>
int pixelsWhere(const QImage &grab, const QQuickItem *item,
                Predicate predicate) {
  const QRect box = sceneBox(item);
  int count = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      count += predicate(grab.pixelColor(x, y)) ? 1 : 0;
  return count;
}

// The page's picture against its reference: empty when they match. Layers and
// effects are filled in the frame after the first, so the second is compared.
inline QString pictureProblem(ComponentWindow &page, const char *reference,
                              int tolerance = 2) {
  page.grab();
  const QImage grab = page.grab();
  if (grab.isNull())
    return QStringLiteral("no picture");
  return PictureCheck::compare(grab, QString::fromLatin1(reference), tolerance);
}

// Names a test of a light (true) or dark (false) scheme.
inline std::string schemeName(const testing::TestParamInfo<bool> &info) {
  return info.param ? "Light" : "Dark";
}

} // namespace Vonari
