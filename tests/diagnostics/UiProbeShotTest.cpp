/*
 * Checks what the probe measures, logs and saves for a picture. Synthetic images go through
 * analyseImage and reportImage, and the resulting log line is compared as text. Real QML windows
 * are first shown until a screen grab holds their colour, then passed to shootWindow or shoot,
 * whose results are read back as PNG files from a temporary folder or as log lines. The log must
 * be open before its lines are read, and a count taken beforehand separates new lines from old
 * ones.
 */
#include "WatchedWindows.h"

#include "diagnostics/UiProbe.h"
#include "support/PictureCheck.h"
#include "support/ScopedVariable.h"
#include "support/WaitUntil.h"
#include "support/WindowTests.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The shots: the measurement of synthetic pictures, and, under the X server, the screen cut
// against the window's own picture at two scales, the windows a shot moment takes and the files
// it writes.

namespace Vonari::UiProbeShotTest {
namespace {

// Includes the alpha byte, since showOnScreen compares whole QRgb values with the colour of
// makeWindow's rectangle.
constexpr QRgb kSteelBlue = 0xff4682b4;

// A picture of `width` by `height` in the first colour, its first `others` pixels (row by row)
// in the second.
QImage paintedImage(int width, int height, QRgb colour, int others = 0, QRgb other = 0xff000000)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Pixel i lands in column i % width and row i / width: at width 10, pixel 23 is at 3,2.
    // `others` must not exceed width * height, or setPixel is given a place outside the image.
    image.fill(colour);
    for (int i = 0; i < others; ++i)
        image.setPixel(i % width, i / width, other);
    return image;
}

// The measurement line of a picture of the kind "window".
QString measured(const QImage& image)
{
    // Opened before the lines are counted, so that anything the opening itself logs is not taken
    // for the measurement.
    openUiLog(false);
    const qsizetype before = logLines("probe").size();
    UiProbe::reportImage(QStringLiteral("window"), image, UiProbe::analyseImage(image));
    // Any other number of lines is joined with bars, so the caller's comparison fails and shows
    // them all; no line gives an empty string.
    const QStringList lines = logLines("probe").mid(before);
    return lines.size() == 1 ? lines.first() : lines.join(u'|');
}

// Expected after the colour list once the most frequent bucket holds 80% of the pixels or more.
const char kFlat[] = " FLAT (one colour dominates: nothing was drawn on top)";

// One picture and the whole line expected for it; the name only labels a failure.
struct PictureCase
{
    const char* name;
    QImage image;
    QString line;
};

// A bucket keeps the upper five bits of each channel: 0x17 falls to 0x10 and 0xff to 0xf8. The
// brightness is taken from the full values, so white gives 255.0 although its bucket reads
// #f8f8f8. The weights 0.2126, 0.7152 and 0.0722 turn #102030 (16, 32, 48) into 3.4 + 22.9 + 3.5,
// which is 29.8.
TEST(UiProbeShot, PicturesAreMeasuredInFiveBitBuckets)
{
    runInFreshProcess([] {
        // Five colours: the four most frequent are listed.
        QImage five = paintedImage(10, 10, 0xff000000, 40, 0xffffffff);
        // White holds rows 0 to 3, so red goes into rows 4 to 6 and green into rows 7 and 8.
        for (int i = 0; i < 30; ++i)
            five.setPixel(i % 10, 4 + i / 10, 0xffff0000);
        for (int i = 0; i < 20; ++i)
            five.setPixel(i % 10, 7 + i / 10, 0xff00ff00);
        // Row 9 keeps nine black pixels and one blue. Blue is the fifth bucket and goes unlisted,
        // so the shares in the line add up to 99%.
        five.setPixel(9, 9, 0xff0000ff);
        // The limit for FLAT is inclusive: 80 white pixels of 100 reach it, 799 of 1000 do not. In
        // the shared bucket, half the pixels have brightness 29.8 and half 36.8, hence the mean of
        // 33.3 beside a single colour.
        const PictureCase cases[] = {
            {"one colour", paintedImage(20, 10, 0xff102030),
             QStringLiteral("I window 20x10 meanLuma=29.8 colours=#102030:100.0%") + kFlat},
            {"white is its bucket", paintedImage(3, 3, 0xffffffff),
             QStringLiteral("I window 3x3 meanLuma=255.0 colours=#f8f8f8:100.0%") + kFlat},
            {"the low bits share a bucket", paintedImage(4, 4, 0xff102030, 8, 0xff172737),
             QStringLiteral("I window 4x4 meanLuma=33.3 colours=#102030:100.0%") + kFlat},
            {"exactly four fifths", paintedImage(10, 10, 0xffffffff, 20),
             QStringLiteral("I window 10x10 meanLuma=204.0 colours=#f8f8f8:80.0% #000000:20.0%") +
                 kFlat},
            {"just under four fifths", paintedImage(50, 20, 0xffffffff, 201),
             QStringLiteral(
                 "I window 50x20 meanLuma=203.7 colours=#f8f8f8:79.9% #000000:20.1%")},
            {"five buckets", five,
             QStringLiteral("I window 10x10 meanLuma=154.9 colours=#f8f8f8:40.0% #f80000:30.0% "
                            "#00f800:20.0% #000000:9.0%")},
        };
        for (const PictureCase& c : cases)
            EXPECT_EQ(measured(c.image), c.line) << c.name;

        // Three buckets, two of them equal, which come in no given order.
        QImage three = paintedImage(8, 4, 0xffffffff);
        // Columns 0 and 1 take 4 of the 32 pixels each, 12.5%. The 24 white ones left are 75%, too
        // few for FLAT.
        for (int y = 0; y < 4; ++y) {
            three.setPixel(0, y, 0xffff0000);
            three.setPixel(1, y, 0xff00ff00);
        }
        const QString line = measured(three);
        EXPECT_TRUE(line.startsWith(QStringLiteral("I window 8x4 meanLuma=")));
        EXPECT_TRUE(line.contains(QStringLiteral(" colours=#f8f8f8:75.0% "))) << line.toStdString();
        for (const char* colour : {"#f80000:12.5%", "#00f800:12.5%"})
            EXPECT_TRUE(line.contains(QLatin1String(colour))) << line.toStdString();
        // Three number signs mean three buckets, so nothing is listed beyond the colours found
        // above.
        EXPECT_EQ(line.count(u'#'), 3) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("FLAT")));
    });
}

TEST(UiProbeShot, LargePicturesAreMeasuredSmallAndNullOnesNotAtAll)
{
    runInFreshProcess([] {
        // The longer side is brought down to 512 and the other follows, cut to a whole number: 400
        // * 512 / 1000 = 204.8 becomes 204.
        const UiProbe::ImageStats large =
            UiProbe::analyseImage(paintedImage(1000, 400, 0xff000000, 500, 0xffffffff));
        EXPECT_EQ(large.pixels, 512 * 204);
        ASSERT_FALSE(large.top.isEmpty());
        EXPECT_EQ(large.top.first().first, 0xff000000u);
        // The line still gives the size of the picture handed in, not the reduced one. The first
        // four words stop short of the colours.
        EXPECT_EQ(measured(paintedImage(1000, 400, 0xff808080)).section(u' ', 0, 3),
                  QStringLiteral("I window 1000x400 meanLuma=128.0"));
        // The same limit applies to the height: 300 * 512 / 2048 = 75.
        const UiProbe::ImageStats tall = UiProbe::analyseImage(paintedImage(300, 2048, 0xff808080));
        EXPECT_EQ(tall.pixels, 75 * 512);

        const UiProbe::ImageStats none = UiProbe::analyseImage(QImage());
        EXPECT_EQ(none.pixels, 0);
        EXPECT_TRUE(none.top.isEmpty());
        openUiLog(false);
        // One mark covers both calls: reportImage gives the single warning, while writeShot must
        // neither add a line nor leave a file for a null image.
        const qsizetype before = logLines("probe").size();
        UiProbe::reportImage(QStringLiteral("screen"), QImage(), none);
        const QTemporaryDir folder;
        UiProbe::writeShot(UiProbe::Plan{1, folder.path()}, QImage(), QStringLiteral("null"),
                           QStringLiteral("screen"));
        EXPECT_EQ(logLines("probe").mid(before), QStringList{"W screen grab produced nothing"});
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());

        // A folder that cannot be written is said, and the shot goes on.
        UiProbe::writeShot(UiProbe::Plan{1, QStringLiteral("/proc/no-such-folder")},
                           paintedImage(2, 2, 0xff000000), QStringLiteral("x"),
                           QStringLiteral("window"));
        EXPECT_EQ(logLines("probe").last(),
                  QStringLiteral("W could not write /proc/no-such-folder/x-window.png"));
    });
}

// An opaque window of solid colours at a place and size that every scale keeps whole.
std::unique_ptr<QQuickWindow> placedWindow(QQmlEngine& engine, const QString& name = {})
{
    std::unique_ptr<QQuickWindow> window = makeWindow(engine);
    if (window) {
        window->setObjectName(name);
        // At a scale of 1.5 this place becomes 60,90 and the 200x100 size 300x150, with no half
        // pixels to round.
        window->setPosition(40, 60);
    }
    return window;
}

// Shows the window and waits until the screen shows what it drew.
bool showOnScreen(QQuickWindow& window)
{
    window.show();
    // Exposure alone is not enough, as a window can be exposed before its first frame reaches the
    // screen. The grab is repeated until the colour is there.
    return serveUntil(
        [&] {
            if (!window.isExposed())
                return false;
            const QImage screen = UiProbe::grabScreen(&window).image;
            // The geometry is in logical pixels and the grab in device pixels. The centre 139,109
            // is looked up at 209,164 when the scale is 1.5.
            const double scale = window.devicePixelRatio();
            const QPoint middle = window.geometry().center() * scale;
            return screen.valid(middle) && screen.pixel(middle) == kSteelBlue;
        },
        20000);
}

// A missing or unreadable file gives a null image of size 0x0, which the callers' size checks then
// reject.
QImage shotFile(const QTemporaryDir& folder, const char* name)
{
    return QImage(QDir(folder.path()).filePath(QString::fromLatin1(name)));
}

void expectTheCutIsTheWindow(const char* scaleFactor)
{
    // Set before the fresh process starts, because Qt reads QT_SCALE_FACTOR when the application
    // object is made.
    const ScopedVariable scale("QT_SCALE_FACTOR", std::string(scaleFactor));
    runInFreshProcess([] {
        openUiLog(false);
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> window = placedWindow(engine);
        ASSERT_TRUE(window && showOnScreen(*window));
        const QTemporaryDir folder;
        const UiProbe::Plan plan{1, folder.path()};
        // Leaves two files to compare: the window's own picture and the part of the screen grab
        // where the window lies.
        UiProbe::shootWindow(plan, QStringLiteral("cut"), window.get(),
                             UiProbe::grabScreen(window.get()));
        const QImage own = shotFile(folder, "cut-window.png");
        const QImage cut = shotFile(folder, "cut-screen.png");
        ASSERT_FALSE(own.isNull());
        EXPECT_EQ(own.size(), window->size() * window->devicePixelRatio());
        // Gives probe-cut-1 or probe-cut-1_5, so the two scales do not share a name.
        const QString name =
            QStringLiteral("probe-cut-%1").arg(window->devicePixelRatio()).replace(u'.', u'_');
        EXPECT_EQ(PictureCheck::compareWith(cut, own, name), QString());

        // Where the hook puts the window off the screen, the whole screen is the picture.
        UiProbe::setGeometryHook([](QWindow*) { return QRect(5000, 5000, 200, 100); });
        UiProbe::shootWindow(plan, QStringLiteral("off"), window.get(),
                             UiProbe::grabScreen(window.get()));
        UiProbe::setGeometryHook({});
        EXPECT_EQ(shotFile(folder, "off-screen.png").size(),
                  UiProbe::grabScreen(window.get()).image.size());
    });
}

TEST(UiProbeShot, TheScreenCutIsWhereTheWindowIsAtScaleOne)
{
    expectTheCutIsTheWindow("1");
}

// A fractional scale tells logical from device pixels: the window's left edge is at 60 in the
// grab, so a cut starting at 40 would not match.
TEST(UiProbeShot, TheScreenCutIsWhereTheWindowIsAtScaleOneAndAHalf)
{
    expectTheCutIsTheWindow("1.5");
}

TEST(UiProbeShot, AShotTakesTheWindowAndEveryOtherVisibleQuickWindow)
{
    runInFreshProcess([] {
        openUiLog(false);
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> main = placedWindow(engine, QStringLiteral("main"));
        const std::unique_ptr<QQuickWindow> named = placedWindow(engine, QStringLiteral("other"));
        const std::unique_ptr<QQuickWindow> unnamed = placedWindow(engine);
        const std::unique_ptr<QQuickWindow> hidden = placedWindow(engine, QStringLiteral("hidden"));
        ASSERT_TRUE(main && named && unnamed && hidden);
        // The shown 200x100 windows must not overlap, or one window's screen cut would contain
        // part of another.
        named->setPosition(300, 60);
        unnamed->setPosition(40, 300);
        // Visible but not a Quick window, so it must not appear among the files.
        QWindow plain;
        plain.setGeometry(600, 400, 50, 50);
        plain.show();
        for (QQuickWindow* window : {main.get(), named.get(), unnamed.get()})
            ASSERT_TRUE(showOnScreen(*window));

        const QTemporaryDir folder;
        UiProbe::shoot(UiProbe::Plan{1, folder.path()}, QStringLiteral("s"), main.get());
        // The window handed in adds no name of its own, not even "main". Other windows add their
        // object name, or "window" when it is empty.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
                  (QStringList{"s-other-screen.png", "s-other-window.png", "s-screen.png",
                               "s-window-screen.png", "s-window-window.png", "s-window.png"}));
        EXPECT_EQ(shotFile(folder, "s-other-screen.png").size(), named->size());

        // Without a window the screen is taken whole; without a folder nothing is saved but
        // every picture is still measured.
        openUiLog(false);
        const qsizetype before = logLines("probe").size();
        // With main out of the way, five lines remain: one for the whole screen, then a window and
        // a screen line for each of the two other shown windows.
        main->hide();
        UiProbe::shoot(UiProbe::Plan{}, QStringLiteral("n"), nullptr);
        const QStringList lines = logLines("probe").mid(before);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("I screen %1x%2 ").arg(screen.width()).arg(screen.height())));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("I window 200x100 ")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("I screen 200x100 ")));
        EXPECT_EQ(lines.filter(QStringLiteral("wrote")), QStringList());

        // A hidden Quick window handed in is not grabbed; the screen stays whole.
        const qsizetype later = logLines("probe").size();
        // This window was never shown, so its 200x100 geometry must not be used to cut the grab
        // either.
        UiProbe::shootWindow(UiProbe::Plan{}, QStringLiteral("h"), hidden.get(),
                             UiProbe::grabScreen(hidden.get()));
        const QStringList hiddenLines = logLines("probe").mid(later);
        ASSERT_EQ(hiddenLines.size(), 2);
        EXPECT_EQ(hiddenLines[0], QStringLiteral("W h window grab skipped: not visible"));
        EXPECT_TRUE(hiddenLines[1].startsWith(
            QStringLiteral("I screen %1x%2 ").arg(screen.width()).arg(screen.height())));
    });
}

} // namespace
} // namespace Vonari::UiProbeShotTest
