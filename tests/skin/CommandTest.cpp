/*
 * Shows VoCommand blocks in a real window and checks what can be seen, selected and copied. Both
 * tests run their whole body in a fresh process on xcb, load a small QML page and find the block's
 * parts by object name. One leaves the command out and checks the paragraphs, the height and the
 * markup; the other supplies it, drags over its first word and copies that. The drag must precede
 * Ctrl+C, which copies the selection it leaves.
 */
#include "ComponentPage.h"
#include "XClipboardReader.h"

#include "skin/Skin.h"
#include "support/ComponentWindow.h"
#include "support/WindowTests.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStyleHints>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

// Prose followed by a command the user copies exactly.

namespace Vonari {
namespace CommandTest {
namespace {

// Placed between single quotes in the QML below, so it may hold no single quote, backslash or line
// break. It must also be too long for one line of a 200 pixel page.
constexpr char kCommandLine[] = "netsh http delete urlacl url=http://+:5901/";

// Only direct children are searched, and their order is kept, so the tests can index the
// paragraphs from the first line on.
QList<QQuickItem*> paragraphsOf(const QQuickItem* block)
{
    QList<QQuickItem*> shown;
    for (QQuickItem* paragraph : block->childItems())
        if (paragraph->objectName() == QLatin1String("paragraph") && paragraph->isVisible())
            shown << paragraph;
    return shown;
}

// Where the caret stands before the character at the index, in the window.
QPoint caretBefore(QQuickItem* text, int index)
{
    QRectF caret;
    // The rectangle is in the text's own coordinates. Its centre lies half way down the caret's
    // line, clear of the edges between wrapped lines.
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                              Q_ARG(int, index));
    return text->mapToScene(caret.center()).toPoint();
}

TEST(VoCommandBlock, WithoutACommandOnlyTheParagraphsShow)
{
    runInFreshProcessOn("xcb", [] {
        ComponentWindow page(QStringLiteral("mac"), false);
        ASSERT_EQ(page.load(pageInColumn("VoCommand { objectName: 'block'\n"
                                         "  lines: ['Another program holds the port.',\n"
                                         "          'Close it, <b>then</b> retry.'] }\n")),
                  QString());
        QQuickItem* block = page.item("block");
        ASSERT_NE(block, nullptr);
        // The paragraphs' heights settle once their widths are known.
        ASSERT_FALSE(page.grab().isNull());
        const QList<QQuickItem*> paragraphs = paragraphsOf(block);
        ASSERT_EQ(paragraphs.size(), 2);
        EXPECT_FALSE(page.item("commandBox")->isVisible());
        const int spacing = page.skin().metric().value(QStringLiteral("layerSpacing")).toInt();
        // Exactly one spacing: the hidden command box must add neither its own height nor a second
        // gap.
        EXPECT_EQ(block->implicitHeight(),
                  paragraphs[0]->height() + spacing + paragraphs[1]->height());
        const QString marked = QStringLiteral("Close it, <b>then</b> retry.");
        EXPECT_EQ(paragraphs[1]->property("text").toString(), marked);
        // Drawn literally, the string would also need the width of the two tags' seven characters;
        // read as markup, they take none.
        EXPECT_LT(paragraphs[1]->property("contentWidth").toReal(),
                  QFontMetricsF(paragraphs[1]->property("font").value<QFont>())
                      .horizontalAdvance(marked))
            << "the markup is read, not shown";
    });
}

TEST(VoCommandBlock, TheCommandCanBeSelectedAndCopiedButNotEdited)
{
    runInFreshProcessOn("xcb", [] {
        ComponentWindow page(QStringLiteral("mac"), false);
        ASSERT_EQ(page.load(pageInColumn(QByteArray("VoCommand { objectName: 'block'\n"
                                                    "  lines: ['Run this in a terminal:']\n"
                                                    "  command: '")
                                         + kCommandLine + "' }\n",
                                         200, 200)),
                  QString());
        QQuickItem* box = page.item("commandBox");
        QQuickItem* text = page.item("commandText");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(paragraphsOf(page.item("block")).size(), 1);
        const QString command = QString::fromLatin1(kCommandLine);
        EXPECT_EQ(text->property("text").toString(), command);
        EXPECT_GT(text->property("lineCount").toInt(), 1) << "it wraps inside a narrow box";

        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.family(), QStringLiteral("Cascadia Mono"));
        EXPECT_EQ(font.pixelSize(), 13);
        // The font's family() is only the name asked for; QFontInfo tells what was matched, so a
        // proportional substitute fails here.
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();

        QQuickWindow* window = page.window();
        // Long enough after the last press in the test's clock not to count as a second click.
        const int apart = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1;
        QTest::mousePress(window, Qt::LeftButton, {}, caretBefore(text, 0), apart);
        // The button is still down, so moving from caret 0 to caret 5 selects characters 0 to 4,
        // stopping before the space.
        QTest::mouseMove(window, caretBefore(text, 5));
        QTest::mouseRelease(window, Qt::LeftButton, {}, caretBefore(text, 5));
        EXPECT_EQ(text->property("selectedText").toString().toStdString(), "netsh");
        EXPECT_TRUE(text->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(XClipboardReader::text().toStdString(), "netsh");

        QTest::keyClick(window, Qt::Key_X);
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(text->property("text").toString(), command);
    });
}

} // namespace
} // namespace CommandTest
} // namespace Vonari
