/*
 * Checks the icon resources themselves, apart from any QML engine. The outline test reads each SVG
 * twice: shapeOf walks its XML to count and judge the paths, and Qt's SVG renderer paints it to
 * show that it covers part of its square. The picture tests load PNGs straight from the resources
 * for the alpha check, and through Glyphs::loadPicture for scaling and tinting.
 */
#include "IconTable.h"

#include "skin/Glyphs.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

struct OutlineShape
{
    int paths = 0;
    bool blackNonzero = true;
};

// A file that cannot be opened gives zero paths with blackNonzero still true, so the flag means
// something only beside the path count.
OutlineShape shapeOf(const QString& resource)
{
    QFile file(resource);
    OutlineShape shape;
    if (!file.open(QIODevice::ReadOnly))
        return shape;
    QXmlStreamReader xml(&file);
    // readNextStartElement also returns false at an end tag, so atEnd decides when the walk stops.
    // That way a path is found at any depth, not only directly under the root.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement() || xml.name() != QLatin1String("path"))
            continue;
        ++shape.paths;
        // One bad path clears the flag for good. A missing attribute reads as empty and so counts
        // as bad.
        shape.blackNonzero = shape.blackNonzero &&
            xml.attributes().value(QLatin1String("fill")) == QLatin1String("#000000") &&
            xml.attributes().value(QLatin1String("fill-rule")) == QLatin1String("nonzero");
    }
    return shape;
}

TEST(GlyphAssets, EveryOutlineIsOneBlackPathInTheFontSquare)
{
    for (const int codePoint : kOutlinedCodePoints) {
        const QString resource =
            QStringLiteral(":/glyph/") + Glyphs::hex(codePoint) + QStringLiteral(".svg");
        SCOPED_TRACE(resource.toStdString());
        QSvgRenderer renderer(resource);
        ASSERT_TRUE(renderer.isValid());
        // SVG's y axis points down, so this square lies wholly above y = 0.
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, -2048, 2048, 2048));
        EXPECT_EQ(renderer.defaultSize(), QSize(2048, 2048));
        const OutlineShape shape = shapeOf(resource);
        EXPECT_EQ(shape.paths, 1);
        EXPECT_TRUE(shape.blackNonzero);

        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without the fill the count below would mean
        // nothing.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            renderer.render(&painter);
        }
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 0);
        EXPECT_LT(drawn, image.width() * image.height());
    }
}

TEST(GlyphAssets, EveryPictureLoadsWithAnAlphaChannel)
{
    for (const char* name : kPictureNames) {
        for (const char* suffix : {".png", "@2x.png"}) {
            const QString resource = QLatin1Char(':') + QLatin1String(name) + QLatin1String(suffix);
            const QImage image(resource);
            ASSERT_FALSE(image.isNull()) << resource.toStdString();
            EXPECT_TRUE(image.hasAlphaChannel()) << resource.toStdString();
        }
    }
}

// The picture's own width and height and its scaled height, so that its aspect shows.
TEST(GlyphAssets, APictureAskedOnlyForAHeightKeepsItsAspect)
{
    const QImage original(QStringLiteral(":/ic_swoosh.png"));
    ASSERT_EQ(original.size(), QSize(48, 24));
    QSize size;
    // A zero width leaves only the height to go by: 24 scaled to 12 is a half, so the width goes
    // from 48 to 24.
    const QImage image = Glyphs::loadPicture(QStringLiteral("ic_swoosh"),
                                             QStringLiteral("ff102030"), &size, QSize(0, 12));
    EXPECT_EQ(image.size(), QSize(24, 12));
    EXPECT_EQ(size, image.size());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // The 64 by 65 picture keeps its own proportions too.
    EXPECT_EQ(
        Glyphs::loadPicture(QStringLiteral("ic_ambrel"), QString(), nullptr, QSize(0, 24)).size(),
        QSize(64, 65).scaled(512, 24, Qt::KeepAspectRatio));
    // Every drawn pixel takes the tint; the ground stays clear.
    bool tinted = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 255)
                continue;
            tinted = true;
            EXPECT_EQ(pixel.rgb(), qRgb(0x10, 0x20, 0x30));
        }
    }
    // Without this, an image with no opaque pixel would pass the loop unchecked.
    EXPECT_TRUE(tinted);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace Vonari
