/*
 * Takes two pictures of a window, the one it renders itself and its part of the screen, so that a
 * window that drew nothing can be told from one whose drawing did not reach the screen. shoot()
 * grabs the screen once and passes that grab to shootWindow() for the step's window and for every
 * other visible Quick window. Both pictures go through analyseImage(), reportImage() and
 * writeShot(), and the audit receives them at the end, even when one is null.
 */
#include "diagnostics/UiProbe.h"

#include "common/TrayLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>

// The shots of a scripted run: what a window drew and what reached the screen, each measured,
// logged and, with a shots folder, saved; then the window goes to the audit.

namespace Vonari::UiProbe {

namespace {

constexpr char kShotsCategory[] = "probe";
// Larger pictures are shrunk to fit this square, so at most 262144 pixels are counted.
constexpr int kMeasuredSide = 512;
constexpr int kTopBuckets = 4;
// The upper five bits of each channel, opaque.
constexpr quint32 kBucketMask = 0x00f8f8f8;
constexpr quint32 kOpaque = 0xff000000;
// The Rec. 709 weights; they add up to 1, so the luma stays between 0 and 255.
constexpr double kLumaRed = 0.2126;
constexpr double kLumaGreen = 0.7152;
constexpr double kLumaBlue = 0.0722;

// `pixels` must not be 0; reportImage() returns before it gets here with an empty measurement. 1
// of 3 gives "33.3".
QString percentOf(int count, int pixels)
{
    return QString::number(double(count) * 100 / pixels, 'f', 1);
}

} // namespace

void shoot(const Plan& plan, const QString& name, QWindow* window)
{
    // Grabbed before any window renders its own picture, so all windows of this shot are cut from
    // the same moment.
    const ScreenGrab grab = grabScreen(window);
    shootWindow(plan, name, window, grab);
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* other : windows) {
        if (other == window || !other->isVisible() || qobject_cast<QQuickWindow*>(other) == nullptr)
            continue;
        const QString label =
            other->objectName().isEmpty() ? QStringLiteral("window") : other->objectName();
        // With the step "01-menu-open", a window named "advanced" is filed as
        // "01-menu-open-advanced".
        shootWindow(plan, name + u'-' + label, other, grab);
    }
}

// A null window, or one that is not a Quick window, has no picture of its own; only the screen
// part is reported for it.
void shootWindow(const Plan& plan, const QString& name, QWindow* window, const ScreenGrab& grab)
{
    auto* quick = qobject_cast<QQuickWindow*>(window);
    QImage windowShot;
    if (quick != nullptr && !quick->isVisible()) {
        TrayLog::warning(kShotsCategory) << name << " window grab skipped: not visible";
    } else if (quick != nullptr) {
        // Renders the scene and reads it back, so whatever covers the window on screen does not
        // show here.
        windowShot = quick->grabWindow();
        if (windowShot.isNull()) {
            TrayLog::warning(kShotsCategory) << name << " window grab produced nothing";
        } else {
            reportImage(QStringLiteral("window"), windowShot, analyseImage(windowShot));
            writeShot(plan, windowShot, name, QStringLiteral("window"));
        }
    }
    // Without a screen the audit still gets the window's own picture, with a null image for the
    // screen.
    if (grab.screen == nullptr) {
        UiAudit::auditWindow(quick, windowShot, QImage(), name, auditOptions());
        return;
    }

    QImage screenShot = grab.image;
    if (window != nullptr && window->isVisible() && !screenShot.isNull()) {
        const QRect screen = grab.screen->geometry();
        // The grab counts device pixels, the geometry logical ones: a grab 2880 wide of a screen
        // 1440 wide gives 2. The lower bound of 1 prevents a division by zero.
        const double scale = double(screenShot.width()) / std::max(screen.width(), 1);
        const QRect placed = geometryOf(window);
        // The screen's origin is subtracted because windows are placed in desktop coordinates: at
        // scale 2, a window at 1500 on a screen starting at 1440 begins at pixel 120. Cutting to
        // the picture matters because QImage::copy() would fill the area outside with blank
        // pixels.
        const QRect cut = QRect(int((placed.left() - screen.left()) * scale),
                                int((placed.top() - screen.top()) * scale),
                                int(placed.width() * scale), int(placed.height() * scale))
                              .intersected(screenShot.rect());
        // A window off the grabbed screen leaves the whole screen to look at.
        if (!cut.isEmpty())
            screenShot = screenShot.copy(cut);
    }
    // A null grab needs no case of its own: it measures 0 pixels, is reported as a warning and is
    // not written.
    reportImage(QStringLiteral("screen"), screenShot, analyseImage(screenShot));
    writeShot(plan, screenShot, name, QStringLiteral("screen"));
    UiAudit::auditWindow(quick, windowShot, screenShot, name, auditOptions());
}

ScreenGrab grabScreen(QWindow* window)
{
    ScreenGrab grab;
    // Without a window, or a screen for it, the primary screen stands in; that can be null too,
    // and then the image stays null.
    grab.screen = window != nullptr && window->screen() != nullptr
                      ? window->screen()
                      : QGuiApplication::primaryScreen();
    if (grab.screen != nullptr)
        grab.image = grab.screen->grabWindow(0, 0, 0, -1, -1).toImage();
    return grab;
}

ImageStats analyseImage(const QImage& image)
{
    ImageStats stats;
    if (image.isNull())
        return stats;
    // This format has 32 bits to a pixel, which lets the rows below be read as QRgb.
    QImage measured = image.convertToFormat(QImage::Format_RGB32);
    if (measured.width() > kMeasuredSide || measured.height() > kMeasuredSide) {
        // The fast transformation picks existing pixels instead of blending neighbours, so
        // shrinking brings in no new colours. 2048x1024 becomes 512x256.
        measured = measured.scaled(kMeasuredSide, kMeasuredSide, Qt::KeepAspectRatio,
                                   Qt::FastTransformation);
    }
    QHash<quint32, int> buckets;
    double lumaSum = 0;
    for (int y = 0; y < measured.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(measured.constScanLine(y));
        for (int x = 0; x < measured.width(); ++x) {
            const QRgb pixel = row[x];
            // Near shades fall together: 0x123456 is counted under 0xff103050.
            ++buckets[(pixel & kBucketMask) | kOpaque];
            ++stats.pixels;
            lumaSum += kLumaRed * qRed(pixel) + kLumaGreen * qGreen(pixel) + kLumaBlue * qBlue(pixel);
        }
    }
    if (stats.pixels == 0)
        return stats;
    stats.meanLuma = lumaSum / stats.pixels;
    QList<QPair<quint32, int>> counted;
    counted.reserve(buckets.size());
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        counted.append({it.key(), it.value()});
    const qsizetype kept = std::min<qsizetype>(kTopBuckets, counted.size());
    // Sorts only the buckets that are kept. The order among equal counts is not fixed, as it comes
    // from the hash.
    std::partial_sort(counted.begin(), counted.begin() + kept, counted.end(),
                      [](const auto& a, const auto& b) { return a.second > b.second; });
    stats.top = counted.mid(0, kept);
    return stats;
}

void reportImage(const QString& kind, const QImage& image, const ImageStats& stats)
{
    if (stats.pixels == 0) {
        TrayLog::warning(kShotsCategory) << kind << " grab produced nothing";
        return;
    }
    QStringList colours;
    for (const auto& [bucket, count] : stats.top) {
        // Drops the alpha and pads to six digits: 0xff103050 at half of the pixels reads
        // "#103050:50.0%".
        colours << QStringLiteral("#%1:%2%")
                       .arg(bucket & 0x00ffffff, 6, 16, QLatin1Char('0'))
                       .arg(percentOf(count, stats.pixels));
    }
    TrayLog::Line line = TrayLog::info(kShotsCategory);
    // The size is that of the full picture, while the luma and shares come from the shrunk one.
    line << kind << ' ' << image.width() << 'x' << image.height()
         << " meanLuma=" << QString::number(stats.meanLuma, 'f', 1) << " colours="
         << colours.join(u' ');
    // Four fifths, compared in whole numbers so that exactly 80 % counts.
    if (!stats.top.isEmpty() && qint64(stats.top.first().second) * 5 >= qint64(stats.pixels) * 4)
        line << " FLAT (one colour dominates: nothing was drawn on top)";
}

void writeShot(const Plan& plan, const QImage& image, const QString& name, const QString& kind)
{
    if (plan.shotsDir.isEmpty() || image.isNull())
        return;
    const QString path = shotPath(plan.shotsDir, name, kind);
    if (image.save(path))
        TrayLog::info(kShotsCategory) << "wrote " << path;
    else
        TrayLog::warning(kShotsCategory) << "could not write " << path;
}

QString shotPath(const QString& folder, const QString& name, const QString& kind)
{
    // "01-menu-open" and "window" give "01-menu-open-window.png"; the suffix also makes
    // QImage::save() write a PNG.
    return QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, kind));
}

// The application object must exist at the first call; what is parsed then stays for the rest of
// the process.
const UiAudit::Options& auditOptions()
{
    static const UiAudit::Options options = UiAudit::parseOptions(QCoreApplication::arguments());
    return options;
}

} // namespace Vonari::UiProbe
