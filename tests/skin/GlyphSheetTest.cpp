/*
 * Draws the outlines and pictures in one window and compares a grab of it with a stored reference.
 * sheetSources lists the provider URLs, sheetQml turns them into a grid of Image items, and the
 * test loads that text into an engine where Glyphs::install has already run. The grab is taken
 * only after a frame has been shown.
 */
#include "IconTable.h"

#include "skin/Glyphs.h"
#include "support/PictureCheck.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace Vonari {
namespace {

constexpr int kWaitMs = 10000;
constexpr int kSizes[] = {16, 32};
const QColor kTints[] = {QColor(0xff, 0xff, 0xff), QColor(0xff, 0x8c, 0x1a, 0xc0)};

// Every outline and every picture through its provider URL, at two sizes in two tints, one
// cell each on a dark ground.
QStringList sheetSources()
{
    // The name of a colour is "#" and then alpha, red, green, blue, so mid(1) turns the second
    // tint into "c0ff8c1a".
    QStringList sources;
    for (const QColor& tint : kTints) {
        for (const int codePoint : kOutlinedCodePoints)
            sources << QStringLiteral("image://glyph/%1/%2")
                           .arg(Glyphs::hex(codePoint), tint.name(QColor::HexArgb).mid(1));
        for (const char* name : kPictureNames)
            sources << Glyphs::tintedSource(QLatin1String(name), tint);
    }
    return sources;
}

QByteArray sheetQml(const QStringList& sources)
{
    // Cells are 34 units square, so the 680 by 272 window holds 20 columns and 8 rows, 160 cells.
    // With two sizes and two tints that is room for 40 outlines and pictures together; any beyond
    // that would fall outside the grab.
    QByteArray cells;
    for (const int size : kSizes) {
        for (const QString& source : sources)
            cells += QStringLiteral(
                         "Item { width: 34; height: 34; Image { anchors.centerIn: parent; "
                         "width: %1; height: %1; sourceSize: Qt.size(%1, %1); "
                         "fillMode: Image.PreserveAspectFit; source: \"%2\" } }\n")
                         .arg(size)
                         .arg(source)
                         .toUtf8();
    }
    return "import QtQuick\n"
           "Window { width: 680; height: 272; visible: true; color: \"#202428\"\n"
           "Grid { columns: 20\n" +
           cells + "} }\n";
}

TEST(GlyphSheet, EveryOutlineAndPictureDrawsAsItsReference)
{
    QQmlApplicationEngine engine;
    Glyphs::install(&engine);
    engine.loadData(sheetQml(sheetSources()));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    bool swapped = false;
    // With the window as context, the lambda runs on the window's thread even if frames are
    // swapped on a render thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    ASSERT_TRUE(serveUntil([&] { return window->isExposed() && swapped; }, kWaitMs));
    const QImage grab = window->grabWindow();
    ASSERT_FALSE(grab.isNull());
    const QString problem = PictureCheck::compare(grab, QStringLiteral("glyph-sheet"));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

} // namespace
} // namespace Vonari
