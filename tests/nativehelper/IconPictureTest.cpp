#include "app/NativeHelper.h"

#include "support/WindowTests.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <sim/WindowsVersion.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

// A picture written as text, one character a pixel: '.' clear, '#' black at 255, 'h' black at
// 100, 'o' the halo of a 255 pixel (black at 129), 's' the halo of a 100 pixel (black at 50),
// 'm' a 100 pixel over the halo of a 255 one, 'p' the same over the halo of a 100 one.
QRgb pixelOf(char code)
{
    switch (code) {
    case '#':
        return qRgba(0, 0, 0, 255);
    case 'h':
        return qRgba(0, 0, 0, 100);
    case 'o':
        return qRgba(0, 0, 0, 129);
    case 's':
        return qRgba(0, 0, 0, 50);
    case 'm':
        return qRgba(0, 0, 0, 178); // 100 + 129 x 155 / 255
    case 'p':
        return qRgba(0, 0, 0, 130); // 100 + 50 x 155 / 255
    default:
        return qRgba(0, 0, 0, 0);
    }
}

QImage pictureOf(const std::vector<std::string>& rows)
{
    QImage image(int(rows.front().size()), int(rows.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, pixelOf(rows[size_t(y)][size_t(x)]));
    }
    return image;
}

std::vector<std::string> rowsOf(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            char code = '?';
            for (const char candidate : {'.', '#', 'h', 'o', 's', 'm', 'p'}) {
                if (pixelOf(candidate) == pixel || (candidate == '.' && qAlpha(pixel) == 0))
                    code = candidate;
            }
            row += code;
        }
        rows.push_back(row);
    }
    return rows;
}

struct HaloCase
{
    const char* name;
    int radius;
    std::vector<std::string> source;
    std::vector<std::string> expected;
};

const HaloCase kHaloCases[] = {
    {"OnePixelRadiusOne", 1,
     {".....",
      ".....",
      "..#..",
      ".....",
      "....."},
     {".....",
      ".ooo.",
      ".o#o.",
      ".ooo.",
      "....."}},
    {"OnePixelRadiusTwo", 2,
     {".......",
      ".......",
      ".......",
      "...#...",
      ".......",
      ".......",
      "......."},
     {".......",
      ".ooooo.",
      ".ooooo.",
      ".oo#oo.",
      ".ooooo.",
      ".ooooo.",
      "......."}},
    {"ShapeAtTheBorderIsClipped", 2,
     {"#....",
      ".....",
      "....."},
     {"#oo..",
      "ooo..",
      "ooo.."}},
    {"PartialAlphaGivesAFainterHalo", 1,
     {"....",
      ".h..",
      "...."},
     {"sss.",
      "sps.",
      "sss."}},
    {"TheDeepestAlphaNearbyWins", 1,
     {"h#..",
      "....",
      "...."},
     {"m#o.",
      "ooo.",
      "...."}},
};

class Halo : public testing::TestWithParam<HaloCase>
{
};

TEST_P(Halo, SurroundsTheShapeWithAHalfStrengthShadow)
{
    const HaloCase& c = GetParam();
    const QImage result = NativeHelper::halo(pictureOf(c.source), c.radius);
    EXPECT_EQ(result.size(), pictureOf(c.source).size());
    EXPECT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(rowsOf(result), c.expected);
}

INSTANTIATE_TEST_SUITE_P(NativeHelper, Halo, testing::ValuesIn(kHaloCases),
                         [](const testing::TestParamInfo<HaloCase>& info) {
                             return std::string(info.param.name);
                         });

// The test program's own picture ":/ic_lone.png", 4 by 3 without a double-density twin: black
// at 255 in the top-left corner, black at 128 at (2, 1), clear elsewhere.
constexpr char kLone[] = "ic_lone";

std::vector<QImage> picturesOf(const QIcon& icon)
{
    std::vector<QImage> pictures;
    for (const QSize& size : icon.availableSizes(QIcon::Normal, QIcon::Off))
        pictures.push_back(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32));
    return pictures;
}

struct TintCase
{
    const char* name;
    bool tinted;
    bool dark;
    QRgb corner; // (0, 0)
    QRgb inside; // (2, 1)
};

const TintCase kTintCases[] = {
    {"WhiteOnADarkTaskbar", true, true, qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 128)},
    {"BlackOnALightTaskbar", true, false, qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 128)},
    {"AsDrawnWhenNotTinted", false, true, qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 128)},
};

class Tint : public testing::TestWithParam<TintCase>
{
};

TEST_P(Tint, ColoursTheShapeAndKeepsItsAlpha)
{
    const TintCase& c = GetParam();
    const std::vector<QImage> pictures = picturesOf(NativeHelper::makeIcon(kLone, c.tinted, c.dark));
    // No "@2x" twin: only the plain size.
    ASSERT_EQ(pictures.size(), 1u);
    const QImage& picture = pictures.front();
    ASSERT_EQ(picture.size(), QSize(4, 3));
    EXPECT_EQ(picture.pixel(0, 0), c.corner);
    EXPECT_EQ(picture.pixel(2, 1), c.inside);
    for (const QPoint clear : {QPoint(1, 0), QPoint(3, 2), QPoint(0, 2)})
        EXPECT_EQ(qAlpha(picture.pixel(clear)), 0);
}

INSTANTIATE_TEST_SUITE_P(NativeHelper, Tint, testing::ValuesIn(kTintCases),
                         [](const testing::TestParamInfo<TintCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(NativeHelperPictures, TrayPicturesComeInBothSizesAndAMissingOneIsLeftOut)
{
    for (const char* name : {"ic_tray", "ic_tray_stop", "ic_tray_attn"}) {
        SCOPED_TRACE(name);
        const QIcon icon = NativeHelper::makeIcon(QString::fromLatin1(name), false, false);
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(18, 18), QSize(36, 36)}));
    }
    EXPECT_TRUE(NativeHelper::makeIcon(QStringLiteral("ic_none"), true, true).isNull());
    // The attention picture is orange wherever it is opaque.
    const QImage attention = QImage(QStringLiteral(":/ic_tray_attn.png"))
                                 .convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < attention.height(); ++y) {
        for (int x = 0; x < attention.width(); ++x) {
            if (qAlpha(attention.pixel(x, y)) != 255)
                continue;
            ++opaque;
            EXPECT_EQ(attention.pixel(x, y), qRgb(255, 136, 0)) << x << ',' << y;
        }
    }
    EXPECT_GT(opaque, 0);
}

// The build is read once a process, so each answer in a process of its own.
TEST(NativeHelperPictures, TheHaloOnlyBeforeWindows10)
{
    for (const DWORD build : {10240u, 10239u}) {
        SCOPED_TRACE(build);
        runInFreshProcessOn("offscreen", [build] {
            sim::setWindowsBuild(build);
            const std::vector<QImage> pictures = picturesOf(NativeHelper::makeIcon(kLone, true, true));
            ASSERT_EQ(pictures.size(), 1u);
            const QRgb halo = build < 10240 ? qRgba(0, 0, 0, 129) : qRgba(0, 0, 0, 0);
            // Beside the white corner, and within one pixel of the half-strength pixel.
            EXPECT_EQ(pictures.front().pixel(1, 0), halo);
            EXPECT_EQ(pictures.front().pixel(0, 0), qRgba(255, 255, 255, 255));
            EXPECT_EQ(qAlpha(pictures.front().pixel(3, 2)), build < 10240 ? 64 : 0);
        });
    }
}

} // namespace
} // namespace Vonari
