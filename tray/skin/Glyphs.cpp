#include "skin/Glyphs.h"

#include "common/TrayLog.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSvgRenderer>

#include <algorithm>
#include <optional>

namespace Vonari {

namespace {

constexpr char kProviderId[] = "glyph";
constexpr char kPictureSection[] = "picture";
constexpr int kDefaultSide = 32;
constexpr int kLargestSide = 512;
constexpr int kHexDigits = 4;

struct GlyphState
{
    Glyphs::Mode mode = Glyphs::Auto;
    QStringList iconFontOverride;
    // Failures are kept in both caches as well: an invalid font for a family not installed, an
    // empty name for a code point no family draws.
    QHash<QString, QRawFont> rawFonts;
    QHash<int, QString> fontOfCodePoint;
};

GlyphState& glyphState()
{
    static GlyphState instance;
    return instance;
}

QString modeWord(Glyphs::Mode mode)
{
    switch (mode) {
    case Glyphs::Font:
        return QStringLiteral("font");
    case Glyphs::Traced:
        return QStringLiteral("traced");
    case Glyphs::Auto:
        break;
    }
    return QStringLiteral("auto");
}

QString outlineResource(const QString& hexCodePoint)
{
    return QStringLiteral(":/glyph/") + hexCodePoint + QStringLiteral(".svg");
}

QString tintText(const QColor& tint)
{
    // The leading # goes because it would start the fragment of a URL: opaque red becomes
    // ffff0000, which parseTint() reads back.
    return tint.name(QColor::HexArgb).mid(1);
}

// AARRGGBB; nothing when the text is not hexadecimal.
std::optional<QColor> parseTint(const QString& text)
{
    bool ok = false;
    const uint argb = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

// The drawn pixels take the tint, each keeping its own alpha.
void applyTint(QImage& image, const QString& tint)
{
    // An empty or unreadable tint leaves the image in its own colours.
    const std::optional<QColor> colour = parseTint(tint);
    if (!colour)
        return;
    QPainter painter(&image);
    // SourceIn multiplies the tint's alpha by the pixel's, so clear pixels stay clear and a
    // half-opaque edge under an opaque tint stays half-opaque.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), *colour);
}

QImage renderOutline(const QString& hexCodePoint, const QString& tint, QSize* size,
                     const QSize& requestedSize)
{
    QSvgRenderer renderer(outlineResource(hexCodePoint));
    if (!renderer.isValid()) {
        TrayLog::warning("glyph") << "no traced outline for U+" << hexCodePoint;
        return {};
    }
    // The outline is drawn in a square on the longer requested side: 48 by 20 gives 48, 2000 by 10
    // gives 512, and no requested size gives 32.
    int side = std::max(requestedSize.width(), requestedSize.height());
    if (side < 1)
        side = kDefaultSide;
    side = std::min(side, kLargestSide);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before applyTint() opens its own; two cannot be active on
        // one image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    applyTint(image, tint);
    if (size != nullptr)
        *size = image.size();
    return image;
}

// Stateless: the engine may call it from its image loading thread.
class Provider : public QQuickImageProvider
{
public:
    Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    ~Provider() override = default;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        const QStringList sections = id.split(u'/');
        // A picture's name runs to the tint, the last section, so it may name a folder too.
        if (sections.value(0) == QLatin1String(kPictureSection)) {
            // The id picture/icons/tray/ff000000 has four sections, so the tint is at 3 and the
            // name is icons/tray. With the tint missing, as in picture/tray, the floor of 2 keeps
            // tray as the name and leaves the tint empty.
            const qsizetype tintAt = std::max<qsizetype>(2, sections.size() - 1);
            return Glyphs::loadPicture(sections.mid(1, tintAt - 1).join(u'/'),
                                       sections.value(tintAt), size, requestedSize);
        }
        return renderOutline(sections.value(0), sections.value(1), size, requestedSize);
    }
};

} // namespace

// Must come before the first fontFor(), whose cached answers would otherwise outlive a change of
// families. An empty or "auto" value changes nothing.
void Glyphs::setMode(const QString& which)
{
    GlyphState& s = glyphState();
    if (which.isEmpty() || which == QLatin1String("auto"))
        return;
    if (which == QLatin1String("font")) {
        s.mode = Font;
        TrayLog::info("glyph") << "forced to " << "the font" << " by --icons";
        return;
    }
    if (which == QLatin1String("traced")) {
        s.mode = Traced;
        TrayLog::info("glyph") << "forced to " << "traced outlines" << " by --icons";
        return;
    }
    QStringList families = which.split(u',', Qt::SkipEmptyParts);
    for (QString& family : families)
        family = family.trimmed();
    // The mode is left alone: under Auto these families then stand in for the skin's own when
    // tracedSource() chooses between font and outline.
    s.iconFontOverride = families;
    TrayLog::info("glyph") << "pretending the only icon font here is "
                           << families.join(QStringLiteral(", "));
}

Glyphs::Mode Glyphs::mode()
{
    return glyphState().mode;
}

QStringList Glyphs::iconFontOverride()
{
    return glyphState().iconFontOverride;
}

void Glyphs::install(QQmlEngine* engine)
{
    if (engine == nullptr)
        return;
    // The engine takes ownership of the provider.
    engine->addImageProvider(QLatin1String(kProviderId), new Provider);
}

QString Glyphs::tracedSource(const QStringList& families, int codePoint, const QColor& tint)
{
    const GlyphState& s = glyphState();
    if (families.isEmpty() || s.mode == Font)
        return {};
    // In Auto the outline is only for characters no family has; in Traced the fonts are not asked.
    if (s.mode == Auto &&
        !fontFor(s.iconFontOverride.isEmpty() ? families : s.iconFontOverride, codePoint)
             .isEmpty())
        return {};
    const QString code = hex(codePoint);
    if (!QFile::exists(outlineResource(code)))
        return {};
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(kProviderId), code, tintText(tint));
}

QString Glyphs::tintedSource(const QString& resource, const QColor& tint)
{
    if (resource.isEmpty())
        return {};
    return QStringLiteral("image://%1/%2/%3/%4")
        .arg(QLatin1String(kProviderId), QLatin1String(kPictureSection), resource,
             tintText(tint));
}

QString Glyphs::inventory(const QStringList& families, const QList<int>& codePoints)
{
    if (families.isEmpty())
        return QStringLiteral("pictures");
    const QStringList& overrides = glyphState().iconFontOverride;
    const QStringList list = overrides.isEmpty() ? families : overrides;
    QStringList installed;
    for (const QString& family : list) {
        if (rawFont(family).isValid())
            installed << family;
    }
    int unavailable = 0;
    int traced = 0;
    int tofu = 0;
    for (const int codePoint : codePoints) {
        // The counts overlap: in Traced mode a character the font has may also count as traced.
        // Three characters missing from the font, two of them with outlines, give unavailable=3
        // traced=2 tofu=1 in Auto; in Font mode, where tracedSource() is always empty, the same
        // set gives traced=0 tofu=3.
        const bool drawnByFont = !fontFor(list, codePoint).isEmpty();
        const bool drawnByOutline = !tracedSource(families, codePoint, Qt::black).isEmpty();
        unavailable += drawnByFont ? 0 : 1;
        traced += drawnByOutline ? 1 : 0;
        tofu += (!drawnByFont && !drawnByOutline) ? 1 : 0;
    }
    const QString fonts = installed.isEmpty()
                              ? QStringLiteral("none of %1").arg(list.join(u'/'))
                              : installed.join(u'/');
    return QStringLiteral("mode=%1 font=%2 codepoints=%3 unavailable=%4 traced=%5 tofu=%6")
        .arg(modeWord(glyphState().mode), fonts, QString::number(codePoints.size()),
             QString::number(unavailable), QString::number(traced), QString::number(tofu));
}

QString Glyphs::fontFor(const QStringList& families, int codePoint)
{
    QHash<int, QString>& cache = glyphState().fontOfCodePoint;
    const auto known = cache.constFind(codePoint);
    if (known != cache.constEnd())
        return *known;
    QString found;
    for (const QString& family : families) {
        const QRawFont font = rawFont(family);
        if (font.isValid() && font.supportsCharacter(char32_t(codePoint))) {
            found = family;
            break;
        }
    }
    cache.insert(codePoint, found);
    return found;
}

QRawFont Glyphs::rawFont(const QString& family)
{
    QHash<QString, QRawFont>& cache = glyphState().rawFonts;
    const auto known = cache.constFind(family);
    if (known != cache.constEnd())
        return *known;
    QFont font(family);
    // Merging would let Qt borrow glyphs from other fonts, and the family could seem to have
    // characters it lacks.
    font.setStyleStrategy(QFont::NoFontMerging);
    QRawFont raw = QRawFont::fromFont(font);
    // A different family means the system substituted one: the asked family is not installed.
    if (raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
        raw = QRawFont();
    cache.insert(family, raw);
    return raw;
}

QString Glyphs::hex(int codePoint)
{
    // The outline resources are looked up by this text, and resource paths are case-sensitive:
    // 0xE713 gives E713 and 0x2A gives 002A.
    return QString::number(codePoint, 16).rightJustified(kHexDigits, u'0').toUpper();
}

QImage Glyphs::loadPicture(const QString& name, const QString& tint, QSize* size,
                           const QSize& requestedSize)
{
    QImage image(QLatin1Char(':') + name + QStringLiteral(".png"));
    if (image.isNull()) {
        TrayLog::warning("glyph") << "no picture called " << name;
        return {};
    }
    if (requestedSize.width() > 0 || requestedSize.height() > 0) {
        // A missing dimension should not limit the other: 24 by 0 becomes a 24 by 512 box, and a
        // 96 by 48 picture comes out at 24 by 12.
        const QSize box(requestedSize.width() < 1 ? kLargestSide : requestedSize.width(),
                        requestedSize.height() < 1 ? kLargestSide : requestedSize.height());
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A PNG may load as an indexed image, which QPainter cannot paint on, so the conversion has to
    // come before the tint.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    applyTint(image, tint);
    if (size != nullptr)
        *size = image.size();
    return image;
}

QString Glyphs::help()
{
    return QStringLiteral(
        "  --icons=WHICH      auto (default), font, traced, or a font family: draw\n"
        "                     icons as characters in the system icon font, as the\n"
        "                     outlines traced from it, or as the named family would\n");
}

} // namespace Vonari
