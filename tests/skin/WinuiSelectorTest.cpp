#include "ComponentPage.h"

#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

// Which file answers for a component: the skin's variant under "/qml/+winui/", else the base
// file of "/qml/".

namespace Vonari {
namespace WinuiSelectorTest {
namespace {

constexpr const char *kReplaced[] = {
    "VoFace",   "VoButton", "VoSmallBtn", "VoMist",  "VoTile",
    "VoGlyph",  "VoSection", "VoFooter",  "VoChoice", "VoSize",
    "VoRadio",  "VoRow",    "VoSwitch",   "VoSlider", "VoIntro"};

struct SelectorCase {
  const char *language;
  const char *folder;
};

class WinuiSelector : public testing::TestWithParam<SelectorCase> {};

TEST_P(WinuiSelector, TheSkinsVariantsAnswerForTheirNames) {
  const SelectorCase &c = GetParam();
  runInFreshProcessOn("xcb", [&c] {
    ComponentWindow page(QString::fromLatin1(c.language), false);
    ASSERT_EQ(page.load(pageFree("")), QString());
    QQmlEngine *engine = qmlEngine(page.window());
    ASSERT_NE(engine, nullptr);
    for (const char *name : kReplaced) {
      SCOPED_TRACE(name);
      // Asked for by its place in the library, as a screen's import asks; the
      // engine keeps that URL for the file's context and reads the file from
      // where the selector sends it.
      const QUrl asked(QLatin1String("qrc:/qml/") + QLatin1String(name) +
                       QLatin1String(".qml"));
      EXPECT_EQ(
          engine->interceptUrl(asked, QQmlAbstractUrlInterceptor::QmlFile)
              .toString(),
          QString::fromLatin1(c.folder) + QLatin1String(name) +
              QLatin1String(".qml"));
      QQmlComponent component(engine, asked);
      const std::unique_ptr<QObject> object(component.create());
      EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Winui, WinuiSelector,
                         testing::Values(SelectorCase{"winui", "qrc:/qml/+winui/"},
                                         SelectorCase{"mac", "qrc:/qml/"}),
                         [](const auto &info) {
                           return std::string(info.param.language);
                         });

} // namespace
} // namespace WinuiSelectorTest
} // namespace Vonari
