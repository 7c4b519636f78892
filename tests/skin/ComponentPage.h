#pragma once

#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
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

} // namespace Vonari
