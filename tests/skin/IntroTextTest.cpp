/*
 * Builds the how-to-connect card from a table: a row's properties are spliced into a VoIntro
 * literal, the page is loaded in the first page look, and the card's three texts are compared with
 * the row's heading, instructions and footnote. The dimmed colour is asked of the page's own skin
 * at run time, so the rows hold for whatever colour the skin defines.
 */
#include "ComponentPage.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"

#include <QQuickItem>

#include <gtest/gtest.h>

// What the how-to-connect card says, for each way of connecting.

namespace Vonari {
namespace IntroTextTest {

// "%D" stands for the dimmed text's colour.
struct IntroCase {
  const char *name;
  // QML bindings separated by semicolons, pasted as they are after the objectName; an empty string
  // leaves the card at its defaults.
  const char *properties;
  const char *heading;
  const char *instructions;
  const char *footnote; // null when hidden
};

const IntroCase kIntroCases[] = {
    {"Compat", "compat: true; address: '192.168.1.5'; port: 5901",
     "Connect VNC Client", "<b>192.168.1.5:5901</b>",
     "To connect to a KV-4, disable<br>VNC mode in Advanced"},
    {"CompatWithoutAddress", "compat: true; port: 5901", "Connect VNC Client",
     "<b>localhost:5901</b>",
     "To connect to a KV-4, disable<br>VNC mode in Advanced"},
    {"SupportedByHostname",
     "hostname: 'studio-pc'; address: '10.0.0.2'; port: 5901",
     "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and select</font> "
     "<b>studio-pc</b>",
     "Not shown? Try address <b>10.0.0.2</b>"},
    {"SupportedByAddress", "address: '10.0.0.2'", "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and select</font> "
     "<b>10.0.0.2</b>",
     "Not shown? Try address <b>10.0.0.2</b>"},
    {"SupportedWithNothing", "", "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and select</font> "
     "<b>localhost</b>",
     "Not shown? Try address <b>localhost</b>"},
    {"NotSupported",
     "supported: false; hostname: 'studio-pc'; address: '10.0.0.2'",
     "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and enter address</font> "
     "<b>10.0.0.2</b>",
     nullptr},
    {"NotSupportedWithoutAddress", "supported: false; hostname: 'studio-pc'",
     "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and enter address</font> "
     "<b>localhost</b>",
     nullptr},
    {"NamesAreNotMarkup", "hostname: 'a<i>b&c'", "Connect your KV-4",
     "<font color=\"%D\">Open the</font> <b>Glance</b> <font color=\"%D\">app "
     "on your KV-4</font><br><font color=\"%D\">and select</font> "
     "<b>a&lt;i&gt;b&amp;c</b>",
     "Not shown? Try address <b>localhost</b>"},
};

// The card's texts in the order it lays them out, hidden ones included.
QList<QQuickItem *> textsOf(QQuickItem *card) {
  QList<QQuickItem *> texts;
  // The search covers the whole subtree, so texts nested in layouts are found too. The class is
  // matched by its name because QQuickText has no public header.
  for (QQuickItem *item : card->findChildren<QQuickItem *>())
    if (item->inherits("QQuickText"))
      texts << item;
  return texts;
}

class IntroText : public testing::TestWithParam<IntroCase> {};

TEST_P(IntroText, SaysHowToConnect) {
  const IntroCase &c = GetParam();
  runOnPage(kPageLooks[0], [&c](ComponentWindow &page) {
    ASSERT_EQ(page.load(pageInColumn("VoIntro { objectName: 'intro'; " +
                                         QByteArray(c.properties) + " }\n",
                                     260, 320)),
              QString());
    // Goes through the skin's own html conversion, so the expected colour is spelled the way the
    // skin spells it.
    const QString dim =
        page.skin().html(page.skin()
                             .color()
                             .value(QStringLiteral("textHtmlDim"))
                             .value<QColor>());
    const QList<QQuickItem *> texts = textsOf(page.item("intro"));
    // Has to stop the test on a mismatch, since the indexes below would run past a shorter list.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0]->property("text").toString(),
              QString::fromUtf8(c.heading));
    // Replaces each %D in the row: three in the KV-4 rows, none in the compat ones.
    EXPECT_EQ(texts[1]->property("text").toString(),
              QString::fromUtf8(c.instructions).replace("%D", dim));
    // A hidden footnote still counts among the three; its text is not compared.
    EXPECT_EQ(texts[2]->isVisible(), c.footnote != nullptr);
    if (c.footnote != nullptr) {
      EXPECT_EQ(texts[2]->property("text").toString(),
                QString::fromUtf8(c.footnote));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Menu, IntroText, testing::ValuesIn(kIntroCases),
                         [](const auto &info) {
                           // Becomes part of the test's name, so a new row needs a unique name of
                           // letters, digits or underscores.
                           return std::string(info.param.name);
                         });

} // namespace IntroTextTest
} // namespace Vonari
