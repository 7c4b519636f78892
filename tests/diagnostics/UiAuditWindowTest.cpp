/*
 * Loads small QML windows in fresh processes on the X server, audits them and compares the log
 * with exact expected lines. onAuditPage builds the page and hands it to a scenario; the scenario
 * mostly goes through auditPage, which runs UiAudit::auditWindow and returns the lines logged from
 * that call on. Results keep the log's order: a T line when labels had no readable background, the
 * summary line, then a heading with a count for a rule that found something, followed by its
 * items. Counts, coordinates and path indexes come from the QML, so adding or moving an item there
 * changes the expected lines.
 */
#include "WatchedWindows.h"

#include "diagnostics/UiAudit.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

// The audit on real windows under the X server: one small page a check, rendered with the skin,
// its items from "/qml/" as the program's own are, its pictures the window's grab and the
// screen's.

namespace Vonari::UiAuditWindowTest {
namespace {

// A grid of 0 switches the height rule off, and the summary line then prints grid=off. The skin
// label ends up in the dump's file name, as in page.winui.json.
UiAudit::Options auditOn(double grid)
{
    UiAudit::Options options;
    options.audit = true;
    options.grid = grid;
    options.skinLabel = QStringLiteral("winui");
    return options;
}

// Audits the page as a picture run does, and returns the audit's lines of that run.
QStringList auditPage(ComponentWindow& page, const UiAudit::Options& options,
                      const QImage& windowShot, const QImage& screenShot)
{
    openUiLog(true);
    // A scenario may audit its page several times, so the count taken before the call marks where
    // this run's lines begin; without it, lines of an earlier audit could be returned again.
    const qsizetype start = logLines("audit").size();
    UiAudit::auditWindow(page.window(), windowShot, screenShot, QStringLiteral("page"), options);
    return logLines("audit").mid(start);
}

// Takes both pictures itself. Scenarios that need a see-through, missing or otherwise chosen
// picture call the other overload.
QStringList auditPage(ComponentWindow& page, const UiAudit::Options& options)
{
    QQuickWindow* window = page.window();
    const QImage own = page.grab();
    // Window id 0 grabs the screen itself, so the window's own position and size cut its rectangle
    // out. This picture holds what reached the screen there, while page.grab() holds what the
    // window drew.
    const QImage screen = window->screen()
                              ->grabWindow(0, window->x(), window->y(), window->width(),
                                           window->height())
                              .toImage();
    return auditPage(page, options, own, screen);
}

// The body starts at its Window element, because the two imports are put in front of it here. The
// scenario runs inside the new process, so settings it changes, such as those of
// UiAudit::configure, do not reach the next test.
template <typename Scenario>
void onAuditPage(const QByteArray& body, Scenario scenario)
{
    runInFreshProcessOn("xcb", [&] {
        ComponentWindow page(QStringLiteral("winui"), true);
        // load() returns an error text, empty on success. A failed ASSERT leaves the lambda, so a
        // scenario never runs on a page that did not load.
        ASSERT_EQ(page.load("import QtQuick\nimport QtQuick.Layouts\n" + body), QString());
        scenario(page);
    });
}

// An item of another origin than the program's own files, put into the page.
QQuickItem* addForeignItem(ComponentWindow& page, const QByteArray& qml)
{
    QQmlEngine* engine = qmlEngine(page.window());
    auto* component = new QQmlComponent(engine, page.window());
    // The URL is what makes the item foreign: the data is given inline, but its origin reads
    // qrc:/other/ instead of the program's own folder.
    component->setData("import QtQuick\n" + qml, QUrl(QStringLiteral("qrc:/other/Foreign.qml")));
    auto* item = qobject_cast<QQuickItem*>(component->create());
    EXPECT_NE(item, nullptr) << component->errorString().toStdString();
    if (item != nullptr) {
        // Two parents are needed: the QObject parent owns the item and deletes it with the window,
        // while the parent item puts it into the scene. It becomes the content item's last child,
        // so the indexes of the page's own items stay as they were.
        item->setParent(page.window());
        item->setParentItem(page.window()->contentItem());
    }
    return item;
}

// When this line is written it comes before the summary line, so tests expecting it look at the
// front of the list.
QString unreadableLine(int labels)
{
    return QStringLiteral("T %1 labels had nothing readable behind them, contrast unchecked")
        .arg(labels);
}

// The size is fixed, so this fits only pages of 200x160. The contrast page is 260 high and drops
// its summary line with mid(1) instead.
QString auditedLine(const char* items, const char* grid)
{
    return QStringLiteral("I page 200x160 items=%1 grid=%2")
        .arg(QString::fromLatin1(items), QString::fromLatin1(grid));
}

// Checks the walk's raw list rather than the log. The list is depth first with a parent before its
// children, and the content item itself is not in it.
TEST(UiAuditWindow, TheWalkNamesItemsAsDebiansQtReportsThem)
{
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        component VoHit: MouseArea {}
        RowLayout { width: 100; height: 20
            Text { text: "a" }
            Rectangle { implicitWidth: 10; implicitHeight: 10 } }
        Flickable { y: 30; width: 50; height: 50; clip: true; contentHeight: 100
            Rectangle { width: 50; height: 20; opacity: 0.5 } }
        ColumnLayout { y: 90; opacity: 0.5
            Rectangle { implicitWidth: 10; implicitHeight: 10; opacity: 0.5 } }
        MouseArea { y: 120; width: 10; height: 10 }
        ShaderEffect { y: 130; width: 10; height: 10 }
        VoHit { y: 140; width: 10; height: 10 }
        Item { visible: false; Rectangle {} }
        Rectangle { y: 150; width: 10; height: 10; property int extra: 1 }
    })",
                [](ComponentWindow& page) {
                    QQuickItem* content = page.window()->contentItem();
                    QHash<QString, int> counts;
                    QList<UiAudit::Item> items;
                    int hidden = 0;
                    // The walk starts with full opacity and an empty path. The invisible Item
                    // counts once in hidden; its Rectangle is neither listed nor counted, because
                    // the walk does not go below a hidden item.
                    UiAudit::walk(content, nullptr, 1, QString(), counts, items, hidden);
                    EXPECT_EQ(hidden, 1);

                    struct Walked
                    {
                        const char* path;
                        const char* type;
                        double opacity;
                        bool inLayout;
                    };
                    // Opacity is multiplied down the tree: the Rectangle in the ColumnLayout has
                    // 0.5 * 0.5 = 0.25. Flickable/Item is the content item that Flickable makes
                    // for its children, so it appears in the path though the page does not write
                    // it. The layout is set for direct children of a layout only.
                    const Walked wanted[] = {
                        {"/RowLayout", "RowLayout", 1, false},
                        {"/RowLayout/Text", "Text", 1, true},
                        {"/RowLayout/Rectangle", "Rectangle", 1, true},
                        {"/Flickable", "Flickable", 1, false},
                        {"/Flickable/Item", "Item", 1, false},
                        {"/Flickable/Item/Rectangle", "Rectangle", 0.5, false},
                        {"/ColumnLayout", "ColumnLayout", 0.5, false},
                        {"/ColumnLayout/Rectangle", "Rectangle", 0.25, true},
                        {"/MouseArea", "MouseArea", 1, false},
                        {"/ShaderEffect", "ShaderEffect", 1, false},
                        {"/VoHit", "VoHit", 1, false},
                        {"/Rectangle", "Rectangle", 1, false},
                    };
                    // The loop indexes wanted by the position in items, so a differing length has
                    // to end the test here.
                    ASSERT_EQ(items.size(), std::size(wanted));
                    for (qsizetype i = 0; i < items.size(); ++i) {
                        const UiAudit::Item& item = items[i];
                        EXPECT_EQ(item.path, QLatin1String(wanted[i].path));
                        EXPECT_EQ(item.type, QLatin1String(wanted[i].type)) << wanted[i].path;
                        EXPECT_DOUBLE_EQ(item.opacity, wanted[i].opacity) << wanted[i].path;
                        EXPECT_EQ(item.layout != nullptr, wanted[i].inLayout) << wanted[i].path;
                    }
                    // The class names the rules read, as this Qt spells them.
                    EXPECT_STREQ(items[0].item->metaObject()->className(), "QQuickRowLayout");
                    EXPECT_STREQ(items[3].item->metaObject()->className(), "QQuickFlickable");
                    EXPECT_STREQ(items[6].item->metaObject()->className(), "QQuickColumnLayout");
                    // The extra property makes the QML engine give this Rectangle a class of its
                    // own with a generated suffix, so only the start of the name can be compared.
                    // The walk still reports its type as Rectangle.
                    EXPECT_TRUE(QLatin1String(items[11].item->metaObject()->className())
                                    .startsWith(QLatin1String("QQuickRectangle_QML_")));
                    EXPECT_TRUE(items[8].item->inherits("QQuickMouseArea"));
                    // VoHit is an inline component built on MouseArea. Its reported type is VoHit,
                    // so its base shows only through inherits(), which follows the superclasses.
                    EXPECT_TRUE(items[10].item->inherits("QQuickMouseArea"));

                    EXPECT_EQ(items[1].file, QStringLiteral("ComponentPage.qml"));
                    EXPECT_TRUE(items[1].ownQml);
                    EXPECT_EQ(items[1].text, QStringLiteral("a"));
                    EXPECT_FALSE(items[1].font.isEmpty());
                    EXPECT_TRUE(items[2].font.isEmpty());
                    // The clipper is the nearest clipping ancestor, found past the Flickable's
                    // content item, which does not clip. An item that clips is not its own
                    // clipper, hence the null below.
                    EXPECT_EQ(items[5].clipper, items[3].item);
                    EXPECT_EQ(items[3].clipper, nullptr);
                    // The rectangle is in window coordinates: the item sits at 0,0 in a Flickable
                    // at y 30, which gives 0,30.
                    EXPECT_EQ(items[5].rect, QRectF(0, 30, 50, 20));
                });
}

// Overhang of half a pixel is tolerated: 150.5 + 50 = 200.5 passes in a window 200 wide, 150.6 +
// 50 = 200.6 is an overflow. In the clipping Item the child spans 40 to 60 while the parent ends
// at 10 + 40 = 50, so it is clipped. The Flickable's children lie outside its view, at y 50 - 100
// = -50 and 50 + 180 - 100 = 130, but content that can be scrolled is not reported.
TEST(UiAuditWindow, EscapesAreFoundAgainstTheWindowAndTheClippingParent)
{
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        Rectangle { x: 150.5; y: 10; width: 50; height: 10 }
        Rectangle { x: 150.6; y: 30; width: 50; height: 10 }
        Item { x: 10; y: 50; width: 40; height: 40; clip: true
            Rectangle { x: 30; width: 20; height: 10 } }
        Flickable { x: 60; y: 50; width: 40; height: 40; clip: true
            contentWidth: 40; contentHeight: 200; contentY: 100
            Rectangle { width: 40; height: 20 }
            Rectangle { y: 180; width: 40; height: 20 } }
    })",
                [](ComponentWindow& page) {
                    // The foreign item reaches 190 + 50 = 240, far past the window's edge, yet
                    // yields no warning. It still counts among the 9 items.
                    ASSERT_NE(addForeignItem(page, "Rectangle { x: 190; width: 50; height: 26 }"),
                              nullptr);
                    EXPECT_EQ(auditPage(page, auditOn(0)),
                              (QStringList{
                                  auditedLine("9 hidden=0", "off"),
                                  "W page clipped x1",
                                  "W     /Item/Rectangle (ComponentPage.qml) at 40.0,50.0 20.0x10.0 "
                                  "escapes 10.0,50.0 40.0x40.0",
                                  "W page overflow x1",
                                  "W     /Rectangle[1] (ComponentPage.qml) at 150.6,30.0 50.0x10.0 "
                                  "escapes 0.0,0.0 200.0x160.0",
                              }));
                });
}

// A label is collapsed when it has no width, but a Rectangle without height is not reported.
// Wrapped text may be narrower than its implicit width. Of the three images only the padded one is
// truncated, because Pad draws the 20x20 picture unscaled in a 10x10 item, while the other two
// modes scale it.
TEST(UiAuditWindow, SizesAreMeasuredByWhatTheItemsWant)
{
    const QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("twenty.png"));
    QImage square(20, 20, QImage::Format_ARGB32);
    square.fill(Qt::red);
    // The picture has to be on disk before the page loads, since its file URL is spliced into the
    // QML below.
    ASSERT_TRUE(square.save(picture));
    const QByteArray source = QUrl::fromLocalFile(picture).toString().toUtf8();
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        Text { x: 10; y: 10; width: 0; text: "collapsed" }
        Rectangle { x: 10; y: 30; width: 50; height: 0 }
        Text { x: 10; y: 40; width: 60; wrapMode: Text.Wrap; text: "words that wrap onto lines" }
        Text { x: 10; y: 120; text: "truncated"; width: implicitWidth - 1 }
        Image { x: 150; y: 10; width: 10; height: 10; fillMode: Image.Pad; source: ")"
                    + source + R"(" }
        Image { x: 150; y: 30; width: 10; height: 10; fillMode: Image.Stretch; source: ")"
                    + source + R"(" }
        Image { x: 150; y: 50; width: 10; height: 10; fillMode: Image.PreserveAspectFit; source: ")"
                    + source + R"(" }
    })",
                [](ComponentWindow& page) {
                    // The collapsed label has no area to read a background from.
                    QStringList lines = auditPage(page, auditOn(0));
                    // takeFirst() must not be called on an empty list, so this check has to come
                    // first.
                    ASSERT_FALSE(lines.isEmpty());
                    EXPECT_EQ(lines.takeFirst(),
                              unreadableLine(1));
                    // Child 3 is the fourth item of the page, but its path is /Text[2]: a path
                    // index counts only siblings of the same type, and the first of them has no
                    // index.
                    const QQuickItem* truncated = page.window()->contentItem()->childItems().at(3);
                    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
                    EXPECT_EQ(lines[1], QStringLiteral("W page collapsed x1"));
                    // The label's height depends on the font in use, so the comparison stops after
                    // the zero width.
                    EXPECT_TRUE(lines[2].startsWith(
                        QStringLiteral("W     /Text (ComponentPage.qml) drawn at 10.0,10.0 0.0x")))
                        << lines[2].toStdString();
                    EXPECT_EQ(lines[3], QStringLiteral("W page truncated x2"));
                    // The wanted size also depends on the font and is read from the item itself,
                    // printed with one decimal as the audit does.
                    EXPECT_EQ(lines[4],
                              QStringLiteral("W     /Text[2] (ComponentPage.qml) wants %1x%2, has %3")
                                  .arg(QString::number(truncated->implicitWidth(), 'f', 1),
                                       QString::number(truncated->implicitHeight(), 'f', 1),
                                       UiAudit::geometryText(QRectF(
                                           10, 120, truncated->width(), truncated->height()))));
                    EXPECT_EQ(lines[5], QStringLiteral("W     /Image (ComponentPage.qml) wants "
                                                       "20.0x20.0, has 150.0,10.0 10.0x10.0"));
                });
}

// The expected numbers fit rectangles drawn in by half a pixel on each side. With spacing -2 the
// first spans 0.5 to 19.5 and the second 18.5 to 37.5, so they share 1.0 of width from 18.5, and
// 20 - 1 = 19 of height. With spacing -0.5 nothing is left to share. The Rectangles at y 80
// overlap by 10 but are in no layout, and the overlap with a ShaderEffect is not reported either.
TEST(UiAuditWindow, OnlySiblingsOfALayoutMayNotOverlap)
{
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        RowLayout { spacing: -0.5
            Rectangle { implicitWidth: 20; implicitHeight: 20 }
            Rectangle { implicitWidth: 20; implicitHeight: 20 } }
        RowLayout { y: 40; spacing: -2
            Rectangle { implicitWidth: 20; implicitHeight: 20 }
            Rectangle { implicitWidth: 20; implicitHeight: 20 } }
        Rectangle { y: 80; width: 20; height: 20 }
        Rectangle { x: 10; y: 80; width: 20; height: 20 }
        RowLayout { y: 120; spacing: -10
            Rectangle { implicitWidth: 20; implicitHeight: 20 }
            ShaderEffect { implicitWidth: 20; implicitHeight: 20 } }
    })",
                [](ComponentWindow& page) {
                    const QStringList lines = auditPage(page, auditOn(0));
                    EXPECT_EQ(lines.mid(1),
                              (QStringList{
                                  "W page overlap x1",
                                  "W     /RowLayout[1]/Rectangle and /RowLayout[1]/Rectangle[1] share "
                                  "18.5,40.5 1.0x19.0 (in ComponentPage.qml)",
                              }));
                });
}

// On a grid of 4, 24 is 6 steps and 24.4 is close enough, while 26 falls between 24 and 28. The
// height of 7 passes, as do the 26 high Rectangle around a label, the one fully rounded by radius
// 13, and the VoHit. A 26 high Rectangle also passes in a parent 27 high but is reported in one 30
// high.
TEST(UiAuditWindow, HeightsKeepToTheGridUnlessExempt)
{
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        component VoHit: MouseArea {}
        Rectangle { width: 20; height: 24 }
        Rectangle { x: 30; width: 20; height: 26 }
        Rectangle { x: 60; width: 20; height: 7 }
        Rectangle { x: 90; width: 20; height: 24.4 }
        Rectangle { x: 120; width: 40; height: 26; color: "white"
            Text { text: "label"; color: "black" } }
        Rectangle { y: 40; width: 40; height: 26; radius: 13 }
        VoHit { x: 50; y: 40; width: 40; height: 26 }
        Item { x: 100; y: 40; width: 40; height: 27
            Rectangle { width: 40; height: 26 } }
        Item { y: 80; width: 40; height: 30
            Rectangle { width: 40; height: 26 } }
    })",
                [](ComponentWindow& page) {
                    // This item has the same unfitting height of 26, but being foreign it is
                    // counted and not reported.
                    ASSERT_NE(addForeignItem(page, "Rectangle { y: 120; width: 20; height: 26 }"),
                              nullptr);
                    const QStringList lines = auditPage(page, auditOn(4));
                    EXPECT_EQ(lines, (QStringList{
                                         auditedLine("13 hidden=0", "4"),
                                         "W page grid x2",
                                         "W     /Rectangle[1] (ComponentPage.qml) is 26.0 high",
                                         "W     /Item[1]/Rectangle (ComponentPage.qml) is 26.0 high",
                                     }));

                    // Without a grid in the design language, nothing is held against one.
                    UiAudit::configure(QStringLiteral("mac"), 0);
                    const UiAudit::Options mac = UiAudit::parseOptions({QStringLiteral("--audit")});
                    EXPECT_EQ(mac.skinLabel, QStringLiteral("mac"));
                    EXPECT_EQ(auditPage(page, mac),
                              (QStringList{auditedLine("13 hidden=0", "off"), "I page: clean"}));
                });
}

// #808080 on white gives 1.05 / 0.266 = 3.95, too little for the 4.5 that ordinary text needs. The
// same grey passes at 24 pixels, at 19 pixels in DemiBold and in the textTertiary role, but not at
// 19 pixels in regular weight. Labels disabled by their role or by a parent are left out.
TEST(UiAuditWindow, ContrastIsMeasuredOnTheDrawnPixels)
{
    onAuditPage(R"(Window { width: 200; height: 260; color: "white"
        Text { x: 10; y: 10; text: "white"; color: "white"; font.pixelSize: 14 }
        Text { x: 10; y: 35; text: "grey body"; color: "#808080"; font.pixelSize: 14 }
        Text { x: 10; y: 60; text: "grey large"; color: "#808080"; font.pixelSize: 24 }
        Text { x: 10; y: 95; text: "grey semibold"; color: "#808080"; font.pixelSize: 19
               font.weight: Font.DemiBold }
        Text { x: 10; y: 125; text: "grey regular"; color: "#808080"; font.pixelSize: 19 }
        Text { x: 10; y: 155; text: "tertiary"; color: "#808080"; font.pixelSize: 14
               property string role: "textTertiary" }
        Text { x: 10; y: 180; text: "disabled role"; color: "#eeeeee"; font.pixelSize: 14
               property string role: "textDisabled" }
        Text { x: 120; y: 10; text: "half black"; color: "black"; opacity: 0.5; font.pixelSize: 14 }
        Item { x: 10; y: 205; width: 100; height: 20; enabled: false
            Text { text: "disabled"; color: "#eeeeee"; font.pixelSize: 14 } }
    })",
                [](ComponentWindow& page) {
                    const QStringList lines = auditPage(page, auditOn(0));
                    // Three labels share this ending. The half black one belongs to them because
                    // black at opacity 0.5 over white is drawn as the same grey, and the audit
                    // reports the mixed colour.
                    const QString grey = QStringLiteral(" #ff808080 on #ffffff = 3.95:1, needs 4.5:1");
                    // White on white leaves nothing but the text's own colour behind the label:
                    // the worst contrast, reported, not a label without a background.
                    ASSERT_FALSE(lines.isEmpty());
                    EXPECT_FALSE(lines.first().startsWith(QStringLiteral("T ")));
                    EXPECT_EQ(lines.mid(1),
                              (QStringList{
                                  "W page contrast x4",
                                  "W     /Text (ComponentPage.qml) \"white\""
                                  " #ffffffff on #ffffff = 1.00:1, needs 4.5:1",
                                  "W     /Text[1] (ComponentPage.qml) \"grey body\"" + grey,
                                  "W     /Text[4] (ComponentPage.qml) \"grey regular\"" + grey,
                                  "W     /Text[7] (ComponentPage.qml) \"half black\"" + grey,
                              }));

                    // With the window's own picture see-through and none of the screen, no label
                    // has a background to be measured against.
                    QImage clear(page.window()->size(), QImage::Format_ARGB32);
                    clear.fill(Qt::transparent);
                    const QStringList seeThrough = auditPage(page, auditOn(0), clear, QImage());
                    // Seven of the nine labels are counted: the disabled role and the label in the
                    // disabled Item are not measured at all, while the tertiary one is.
                    EXPECT_EQ(seeThrough.mid(0, 1),
                              QStringList{unreadableLine(7)});
                    // Without pictures the contrast is not checked at all.
                    EXPECT_EQ(auditPage(page, auditOn(0), QImage(), QImage()).mid(1),
                              QStringList{"I page: clean"});
                });
}

// White text would have no contrast on the white window, so a clean report shows that the
// background is read from the black bar behind the label. The bar's height of 24 fits the grid of
// 4.
TEST(UiAuditWindow, ACleanWindowIsReportedAndDumped)
{
    onAuditPage(R"(Window { width: 200; height: 160; color: "white"
        Rectangle { width: 200; height: 24; color: "black"
            Text { text: "Bright"; color: "white"; font.pixelSize: 14 } }
    })",
                [](ComponentWindow& page) {
                    // Default options leave the audit off, and then not even the summary line is
                    // written.
                    EXPECT_TRUE(auditPage(page, UiAudit::Options{}).isEmpty());
                    const QTemporaryDir folder;
                    UiAudit::Options options = auditOn(4);
                    // The folder does not exist yet; the audit makes it when it writes the dump.
                    options.dumpDir = folder.filePath(QStringLiteral("dumps"));
                    const QString dump = options.dumpDir + QStringLiteral("/page.winui.json");
                    EXPECT_EQ(auditPage(page, options),
                              (QStringList{auditedLine("2 hidden=0", "4"), "I page: clean",
                                           "I wrote " + dump + " (2 items)"}));
                    bool ok = false;
                    const QMap<QString, QJsonObject> items =
                        UiAudit::itemsByPath(UiAudit::readDump(dump, ok));
                    EXPECT_EQ(items.keys(),
                              (QStringList{"/Rectangle", "/Rectangle/Text"}));
                    EXPECT_EQ(items.value("/Rectangle/Text").value("text").toString(),
                              QStringLiteral("Bright"));

                    // A folder that cannot be made: the report still stands, the dump is missed.
                    QFile blocker(folder.filePath(QStringLiteral("blocker")));
                    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
                    blocker.close();
                    // The parent of this path is a plain file, so no folder can be made below it.
                    options.dumpDir = blocker.fileName() + QStringLiteral("/dumps");
                    EXPECT_EQ(auditPage(page, options),
                              (QStringList{auditedLine("2 hidden=0", "4"), "I page: clean",
                                           "W could not write " + options.dumpDir
                                               + "/page.winui.json"}));

                    // A hidden window is neither checked nor dumped, and writes no line of
                    // the audit's: its layouts keep the places of its last frame.
                    options.dumpDir = folder.filePath(QStringLiteral("hidden"));
                    page.window()->hide();
                    // Empty pictures are passed so that nothing has to be grabbed from the hidden
                    // window.
                    EXPECT_EQ(auditPage(page, options, QImage(), QImage()), QStringList());
                    EXPECT_FALSE(QDir(options.dumpDir).exists());
                });
}

} // namespace
} // namespace Vonari::UiAuditWindowTest
