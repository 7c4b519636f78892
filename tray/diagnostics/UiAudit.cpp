/*
 * Walks the visible items of a live Qt Quick window and checks them for escaping, collapsed,
 * truncated, overlapping, off-grid and low-contrast items. auditWindow drives a pass: walk
 * flattens the item tree into a list of records in scene coordinates, the checks read that list
 * and collect messages in one Findings, then the result is logged and handed to dump. The records
 * point at live items and their layouts, so the window's tree has to stay unchanged until the pass
 * ends. Skin label and grid unit sit in one process-wide configuration that parseOptions copies,
 * so configure has to run first for its values to count.
 */
#include "diagnostics/UiAudit.h"

#include "common/TrayLog.h"
#include "diagnostics/ToolTexts.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace Vonari::UiAudit {

namespace {

// Limits the stored messages, not the count: eleven findings of a category print eight lines and
// "... and 3 more".
constexpr int kKeptMessages = 8;
// Half a pixel of give: anti-aliased edges and rounding of scaled layouts are not faults.
constexpr double kSlack = 0.51;
// Compared with the opacity multiplied down the tree, so 0.1 inside 0.1 gives 0.01 and counts as
// invisible.
constexpr double kInvisibleOpacity = 0.02;
constexpr double kCollapsedSize = 0.5;
constexpr int kImagePad = 6; // Image.Pad: the picture at its own size
// The longest option text has 16 characters, which leaves three blanks before its description. A
// longer option is not cut, but its description moves out of the column.
constexpr int kHelpColumn = 19;
constexpr double kNormalTextRatio = 4.5;
constexpr double kLargeTextRatio = 3.0;
// Pixels at 96 to the inch: 18 pt is 24 px and 14 pt is about 18.67 px, the same conversion
// requiredRatio applies to fonts set in points.
constexpr double kLargeTextPixels = 24;
constexpr double kLargeBoldPixels = 18.66;
constexpr int kLargeBoldWeight = 600;
constexpr qsizetype kContrastTextLength = 24;
constexpr int kOpaqueAlpha = 250;
// Measured per colour channel: a pixel counts as text only when red, green and blue are all closer
// than this to the text colour.
constexpr int kInkDistance = 40;
constexpr int kBackgroundShare = 20; // the background covers at least 1/20 of the area

// Matched as prefixes of the meta-object's class name, because an instance that declares
// properties in QML gets a suffixed name such as QQuickRowLayout_QML_5.
constexpr const char* kLayoutClasses[] = {"QQuickLinearLayout", "QQuickGridLayoutBase",
                                          "QQuickStackLayout", "QQuickRowLayout",
                                          "QQuickColumnLayout"};

struct OptionHelp
{
    const char* option;
    const char* text;
};

// Help text only. The parsing is written separately in parseOptions and runDiffOption, so a new
// option has to be added in both places.
constexpr OptionHelp kOptionHelp[] = {
    {"--audit", "walk every window and report layout and contrast faults"},
    {"--audit-dir=DIR", "also dump each window's geometry there as JSON"},
    {"--audit-diff=A,B", "compare two dumps and exit; no UI, no skin needed"},
    {"--gallery", "open a window with every component in every state"},
};

// Until configure runs, audits carry the baseline label and the grid check is off.
struct Configuration
{
    QString skinLabel = QString::fromLatin1(kAuditBaselineLabel);
    double grid = 0;
};

Configuration& configuration()
{
    static Configuration values;
    return values;
}

bool hasProperty(const QObject* object, const char* name)
{
    return object->metaObject()->indexOfProperty(name) >= 0;
}

// A missing property comes back as an invalid QVariant, which converts to an empty string, 0 or an
// invalid colour. Callers can therefore convert the result without asking first whether the item
// has the property.
QVariant propertyOf(const QObject* object, const char* name)
{
    return hasProperty(object, name) ? object->property(name) : QVariant();
}

QString typeName(const QObject* object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    // The engine appends "_QML" and a number to types it builds, as in QQuickText_QML_12, which
    // becomes "Text" here. The number can change between runs, and leaving it in would break the
    // matching of item paths between two dumps.
    const qsizetype qml = name.indexOf(QLatin1String("_QML"));
    if (qml > 0)
        name.truncate(qml);
    if (name.startsWith(QLatin1String("QQuick")))
        name.remove(0, 6);
    return name;
}

bool isLayout(const QQuickItem* item)
{
    const QLatin1String name(item->metaObject()->className());
    return std::any_of(std::begin(kLayoutClasses), std::end(kLayoutClasses),
                       [&](const char* prefix) { return name.startsWith(QLatin1String(prefix)); });
}

// Effects are walked and dumped like other items, but the overlap and grid checks leave them out,
// as an effect may lie over the item it draws from.
bool isEffect(const Item& item)
{
    return item.type == QLatin1String("MultiEffect")
           || item.type.startsWith(QLatin1String("ShaderEffect"))
           || item.type.startsWith(QLatin1String("GfxSourceProxy"));
}

bool invisible(const Item& item)
{
    return item.opacity < kInvisibleOpacity;
}

QString gridText(double grid)
{
    return grid >= 2 ? QString::number(grid, 'g', 6) : QStringLiteral("off");
}

// The caller must pass a grid of at least 2; with 0 the remainder would be no number. Each test
// below excuses a height that has a reason not to be a multiple of the grid.
bool exemptFromGrid(const Item& item, double grid, double height, const QStringList& textPaths)
{
    // With a grid of 4, heights under 8 are excused, 20.4 and 23.6 lie within half a pixel of a
    // multiple, and 22 leaves 2 and goes on to the next tests.
    const double remainder = std::fmod(std::abs(height), grid);
    if (height < 2 * grid || remainder <= 0.5 || remainder >= grid - 0.5)
        return true;
    if (item.item->inherits("QQuickMouseArea"))
        return true;
    // Fully rounded ends make a pill or a circle, for example a height of 22 with a radius of 11.
    const double radius = propertyOf(item.item, "radius").toDouble();
    if (radius > 0 && 2 * radius >= height - 0.5)
        return true;
    // An item slightly smaller than its parent is taken as an inset: 22 inside 24 leaves 2, less
    // than a grid of 4. Equal heights leave 0 and are not excused here.
    if (const QQuickItem* parent = item.item->parentItem()) {
        const double inset = parent->mapRectToScene(parent->boundingRect()).height() - height;
        if (inset > 0 && inset < grid)
            return true;
    }
    // An item with text somewhere below it takes its height from the font. The closing slash,
    // which the text paths carry too, keeps "/VoCard/" from matching "/VoCard[1]/Text/".
    const QString own = item.path + u'/';
    return std::any_of(textPaths.cbegin(), textPaths.cend(),
                       [&](const QString& path) { return path.startsWith(own); });
}

double requiredRatio(const Item& item)
{
    const QVariant fontValue = propertyOf(item.item, "font");
    if (fontValue.isValid()) {
        const QFont font = fontValue.value<QFont>();
        // pixelSize is -1 for a font set in points, so the point size is converted instead. Bold
        // 14 pt gives 18.67 px and needs 3:1, while bold 18 px stays below the limit and needs
        // 4.5:1.
        const double pixels =
            font.pixelSize() >= 1 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const bool bold = font.weight() >= kLargeBoldWeight;
        if (pixels >= kLargeTextPixels || (bold && pixels >= kLargeBoldPixels))
            return kLargeTextRatio;
    }
    // Small text in the tertiary role is held to the lower ratio as well.
    return propertyOf(item.item, "role").toString() == QLatin1String("textTertiary")
               ? kLargeTextRatio
               : kNormalTextRatio;
}

// Picture pixels per logical pixel: a picture 1600 wide of a window 800 wide gives 2. The 1.0 for
// a null picture only avoids a division, since backgroundColour returns before using it.
double pictureScale(const QImage& picture, int windowWidth)
{
    return picture.isNull() || windowWidth < 1 ? 1.0 : double(picture.width()) / windowWidth;
}

} // namespace

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

void configure(const QString& skinName, double grid)
{
    if (!skinName.isEmpty())
        configuration().skinLabel = skinName;
    // Taken over without a check, because 0 is a valid value that turns the grid check off.
    configuration().grid = grid;
}

// Arguments it does not know are passed over, so the full command line can be handed in. A dump
// directory switches the audit on by itself, and of several directories the last one counts.
Options parseOptions(const QStringList& arguments)
{
    const QLatin1String dirOption("--audit-dir=");
    Options options;
    options.skinLabel = configuration().skinLabel;
    options.grid = configuration().grid;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--audit")) {
            options.audit = true;
        } else if (argument.startsWith(dirOption)) {
            options.audit = true;
            options.dumpDir = argument.mid(dirOption.size());
        } else if (argument == QLatin1String("--gallery")) {
            options.gallery = true;
        }
    }
    if (!options.dumpDir.isEmpty())
        QDir().mkpath(options.dumpDir);
    return options;
}

QString help()
{
    QString text;
    for (const OptionHelp& line : kOptionHelp)
        text += QStringLiteral("  ") + QString::fromLatin1(line.option).leftJustified(kHelpColumn)
                + QString::fromLatin1(line.text) + u'\n';
    return text;
}

// The pictures may be null: without either, the contrast check is skipped and the others still
// run. The walk has to come first, as all checks work on its list.
void auditWindow(QQuickWindow* window, const QImage& windowShot, const QImage& screenShot,
                 const QString& name, const Options& options)
{
    if (!options.audit || window == nullptr || window->contentItem() == nullptr)
        return;
    // A hidden window shows nothing, and its layouts keep the places of its last frame until
    // it is shown again: what the walk would find there is no fault anyone sees. The shot that
    // hands it over has already said it was not visible.
    if (!window->isVisible())
        return;
    QQuickItem* content = window->contentItem();
    QHash<QString, int> nameCounts;
    QList<Item> items;
    int hidden = 0;
    // The content item gets no record of its own; paths start at its children. A null clipper
    // means that the window's bounds are the limit.
    walk(content, content->clip() ? content : nullptr, 1.0, QString(), nameCounts, items, hidden);

    Findings findings;
    const QRectF windowRect(0, 0, window->width(), window->height());
    for (const Item& item : items) {
        checkEscapes(item, windowRect, findings);
        checkSize(item, findings);
    }
    checkOverlap(items, findings);
    checkGrid(items, options.grid, findings);
    // The two pictures may differ in resolution, so each gets its own scale. Scene coordinates
    // times that scale are used directly as pixel positions, so both pictures must start at the
    // window's top left corner.
    checkContrast(items, windowShot, screenShot, pictureScale(windowShot, window->width()),
                  pictureScale(screenShot, window->width()), findings);

    TrayLog::info(kCategory) << name << ' ' << window->width() << 'x' << window->height()
                             << " items=" << items.size() << " hidden=" << hidden
                             << " grid=" << gridText(options.grid);
    report(findings, name);
    dump(options, name, items, window->size());
}

// Goes depth first and adds a record before descending, so parents precede their children. Path,
// opacity and clipper are handed down, while the list and both counters are shared by the whole
// recursion.
void walk(QQuickItem* parent, QQuickItem* clipper, double parentOpacity,
          const QString& parentPath, QHash<QString, int>& nameCounts, QList<Item>& items,
          int& hidden)
{
    const bool inLayout = isLayout(parent);
    const QList<QQuickItem*> children = parent->childItems();
    for (QQuickItem* child : children) {
        // isVisible is false below a hidden parent too, so the whole subtree is skipped and counts
        // as one hidden item however many children it has.
        if (!child->isVisible()) {
            ++hidden;
            continue;
        }
        Item record;
        record.item = child;
        record.clipper = clipper;
        record.layout = inLayout ? parent : nullptr;
        record.type = typeName(child);
        const QString key = parentPath + u'/' + record.type;
        // Siblings of one type become "/Row/Text", "/Row/Text[1]", "/Row/Text[2]". Hidden items
        // are skipped before this count, so hiding the first Text renames the ones after it, and a
        // comparison of dumps then pairs different items.
        const int seen = nameCounts[key]++;
        record.path = seen == 0 ? key : key + QStringLiteral("[%1]").arg(seen);
        const QQmlContext* context = QQmlEngine::contextForObject(child);
        if (context != nullptr) {
            const QUrl url = context->baseUrl();
            record.file = url.fileName();
            // Only items from the program's own QML resources are held to the escape and grid
            // checks. An item without a context keeps false and is left out of them.
            record.ownQml = url.scheme() == QLatin1String("qrc")
                            && url.path().startsWith(QLatin1String("/qml/"));
        }
        // Mapping the whole rectangle takes scaling and other transforms of the ancestors into
        // account; a rotated item gets its bounding box.
        record.rect = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
        // Opacity multiplies down the tree: 0.5 inside 0.5 is drawn at 0.25.
        record.opacity = child->opacity() * parentOpacity;
        record.text = propertyOf(child, "text").toString();
        if (!record.text.isEmpty() && hasProperty(child, "font"))
            record.font = fontText(child->property("font").value<QFont>());
        items.append(record);
        // A clipping item limits its descendants, not itself, so its own record keeps the outer
        // clipper. Below nested clippers the innermost one counts.
        walk(child, child->clip() ? child : clipper, record.opacity, record.path, nameCounts,
             items, hidden);
    }
}

// Returns the area, in scene coordinates, that descendants may fill. For a Flickable it grows to
// the whole content: 100 high at y 0, content 500 high and scrolled by 120, it reaches from -120
// to 380.
QRectF clipRect(QQuickItem* clipper)
{
    QRectF rect = clipper->mapRectToScene(QRectF(0, 0, clipper->width(), clipper->height()));
    const QLatin1String className(clipper->metaObject()->className());
    if (!className.startsWith(QLatin1String("QQuickFlickable")))
        return rect;
    // The whole scrollable content counts: items scrolled out of sight are not clipped.
    const double contentX = std::max(clipper->property("contentX").toDouble(), 0.0);
    // Dragging past the edge makes the content position negative; holding it at 0 keeps the
    // rectangle from shrinking.
    const double contentY = std::max(clipper->property("contentY").toDouble(), 0.0);
    const double right = std::max(
        clipper->property("contentWidth").toDouble() - rect.width() - contentX, 0.0);
    const double down = std::max(
        clipper->property("contentHeight").toDouble() - rect.height() - contentY, 0.0);
    return rect.adjusted(-contentX, -contentY, right, down);
}

void addFinding(Findings& findings, const QString& category, const QString& message)
{
    // The lookup creates the category on first use. report takes an empty map to mean that nothing
    // was found, so a category must not be touched without a finding.
    Findings::Category& entry = findings.categories[category];
    ++entry.count;
    if (entry.first.size() < kKeptMessages)
        entry.first << message;
}

void checkEscapes(const Item& item, const QRectF& windowRect, Findings& findings)
{
    if (!item.ownQml || invisible(item) || item.rect.width() <= 0 || item.rect.height() <= 0)
        return;
    const QRectF bound = item.clipper ? clipRect(item.clipper) : windowRect;
    // The bound grows by the slack on each side: an item starting 0.4 left of it passes, one
    // starting 0.6 left is reported.
    if (bound.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(item.rect))
        return;
    addFinding(findings, item.clipper ? QStringLiteral("clipped") : QStringLiteral("overflow"),
               QStringLiteral("%1 (%2) at %3 escapes %4")
                   .arg(item.path, item.file, geometryText(item.rect), geometryText(bound)));
}

// Reports an item as collapsed or as truncated, not as both, because the first branch returns.
void checkSize(const Item& item, Findings& findings)
{
    if (invisible(item))
        return;
    const bool hasContent =
        !item.text.isEmpty() || !propertyOf(item.item, "source").toString().isEmpty();
    // A size near zero matters only where there is a text or a picture source to show; empty
    // spacers and closed containers pass without a message.
    if (item.rect.width() <= kCollapsedSize || item.rect.height() <= kCollapsedSize) {
        if (hasContent)
            addFinding(findings, QStringLiteral("collapsed"),
                       QStringLiteral("%1 (%2) drawn at %3")
                           .arg(item.path, item.file, geometryText(item.rect)));
        return;
    }
    // Other fill modes fit the picture to the item, so a smaller item cuts nothing off by being
    // small. Only a padded picture and text are compared with the size they want.
    const bool image = item.type == QLatin1String("Image");
    const bool qualifies = image ? propertyOf(item.item, "fillMode").toInt() == kImagePad
                                 : !item.text.isEmpty();
    if (!qualifies)
        return;
    double wantedWidth = item.item->implicitWidth();
    double wantedHeight = item.item->implicitHeight();
    // The implicit width of wrapped text is that of the unwrapped line, which would report every
    // wrapped paragraph. The laid-out content size is used instead.
    if (!item.text.isEmpty() && propertyOf(item.item, "wrapMode").toInt() != 0) {
        wantedWidth = item.item->property("contentWidth").toDouble();
        wantedHeight = item.item->property("contentHeight").toDouble();
    }
    // Compares the item's own size, not its scene rectangle, because the wanted size is in the
    // item's unscaled coordinates too.
    if (wantedWidth - item.item->width() <= kSlack && wantedHeight - item.item->height() <= kSlack)
        return;
    addFinding(findings, QStringLiteral("truncated"),
               QStringLiteral("%1 (%2) wants %3x%4, has %5")
                   .arg(item.path, item.file, oneDecimal(wantedWidth), oneDecimal(wantedHeight),
                        geometryText(item.rect)));
}

void checkOverlap(const QList<Item>& items, Findings& findings)
{
    // Grouping by layout limits the comparison to siblings that a layout placed; items positioned
    // by hand may lie over each other. The groups point into `items`, which must not change
    // meanwhile.
    QHash<const QQuickItem*, QList<const Item*>> groups;
    for (const Item& item : items)
        if (item.layout != nullptr && !invisible(item) && !isEffect(item))
            groups[item.layout].append(&item);
    for (const QList<const Item*>& group : std::as_const(groups)) {
        for (qsizetype i = 0; i < group.size(); ++i) {
            for (qsizetype j = i + 1; j < group.size(); ++j) {
                const Item& a = *group[i];
                const Item& b = *group[j];
                // The shared area loses the slack on all four sides, so it has to be more than
                // 1.02 wide and high. Siblings sharing a strip of 1 pixel pass, while a strip of 2
                // pixels is reported.
                const QRectF shared = a.rect.intersected(b.rect).adjusted(kSlack, kSlack, -kSlack,
                                                                          -kSlack);
                if (shared.width() <= 0 || shared.height() <= 0)
                    continue;
                addFinding(findings, QStringLiteral("overlap"),
                           QStringLiteral("%1 and %2 share %3 (in %4)")
                               .arg(a.path, b.path, geometryText(shared), a.file));
            }
        }
    }
}

void checkGrid(const QList<Item>& items, double grid, Findings& findings)
{
    // Also protects the remainder in exemptFromGrid from a grid of 0.
    if (grid < 2)
        return;
    // Collected before the check because a parent comes before its text in the list and has to
    // know of it.
    QStringList textPaths;
    for (const Item& item : items)
        if (!item.text.isEmpty())
            textPaths << item.path + u'/';
    for (const Item& item : items) {
        const bool candidate = !item.rect.isEmpty() && item.ownQml && item.text.isEmpty()
                               && !isEffect(item) && !invisible(item)
                               && (item.type == QLatin1String("Rectangle")
                                   || item.type.startsWith(QLatin1String("Vo")));
        const double height = item.rect.height();
        if (!candidate || exemptFromGrid(item, grid, height, textPaths))
            continue;
        addFinding(findings, QStringLiteral("grid"),
                   QStringLiteral("%1 (%2) is %3 high")
                       .arg(item.path, item.file, oneDecimal(height)));
    }
}

void checkContrast(const QList<Item>& items, const QImage& windowShot, const QImage& screenShot,
                   double windowScale, double screenScale, Findings& findings)
{
    if (windowShot.isNull() && screenShot.isNull())
        return;
    int unreadable = 0;
    for (const Item& item : items) {
        // Disabled controls are dimmed on purpose and are not held to a ratio. The textDisabled
        // role below is left out in the same way.
        if (invisible(item) || item.text.isEmpty() || !item.item->isEnabled())
            continue;
        const QColor textColour = propertyOf(item.item, "color").value<QColor>();
        if (!textColour.isValid()
            || propertyOf(item.item, "role").toString() == QLatin1String("textDisabled"))
            continue;
        // The screen picture is asked first. The window's own picture answers only where the first
        // is missing or shows no clear background.
        std::optional<QColor> background =
            backgroundColour(screenShot, screenScale, item.rect, textColour);
        if (!background)
            background = backgroundColour(windowShot, windowScale, item.rect, textColour);
        if (!background) {
            ++unreadable;
            continue;
        }
        // Faded text is judged by the colour it blends to. Black at opacity 0.5 on white becomes a
        // mid grey of about 3.95:1, which fails the 4.5:1 of normal text.
        const double k = std::clamp(textColour.alphaF() * item.opacity, 0.0, 1.0);
        const QColor ink = QColor::fromRgbF(
            float(textColour.redF() * k + background->redF() * (1 - k)),
            float(textColour.greenF() * k + background->greenF() * (1 - k)),
            float(textColour.blueF() * k + background->blueF() * (1 - k)));
        const double l1 = luminance(ink);
        const double l2 = luminance(*background);
        // The lighter colour goes on top, so the ratio is at least 1. The 0.05 keeps black from
        // dividing by zero and makes black on white 1.05 / 0.05 = 21.
        const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
        const double required = requiredRatio(item);
        if (ratio >= required)
            continue;
        addFinding(findings, QStringLiteral("contrast"),
                   QStringLiteral("%1 (%2) \"%3\" %4 on %5 = %6:1, needs %7:1")
                       .arg(item.path, item.file, item.text.left(kContrastTextLength),
                            ink.name(QColor::HexArgb), background->name(QColor::HexRgb),
                            QString::number(ratio, 'f', 2), oneDecimal(required)));
    }
    // An unreadable background is no finding: the labels are only counted in the trace, and a
    // window with no other findings still gets its good report line.
    if (unreadable > 0)
        TrayLog::trace(kCategory)
            << unreadable << " labels had nothing readable behind them, contrast unchecked";
}

void report(const Findings& findings, const QString& name)
{
    if (findings.categories.empty()) {
        TrayLog::info(kCategory) << name << ": clean";
        return;
    }
    for (const auto& [category, entry] : findings.categories) {
        TrayLog::warning(kCategory) << name << ' ' << category << " x" << entry.count;
        for (const QString& message : entry.first)
            TrayLog::warning(kCategory) << "    " << message;
        if (entry.count > entry.first.size())
            TrayLog::warning(kCategory) << "    ... and " << entry.count - entry.first.size()
                                        << " more";
    }
}

QString geometryText(const QRectF& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(oneDecimal(rect.x()), oneDecimal(rect.y()), oneDecimal(rect.width()),
             oneDecimal(rect.height()));
}

QString fontText(const QFont& font)
{
    const QString family = font.family().isEmpty() ? QStringLiteral("default") : font.family();
    // A size in points is stored as a negative number to tell it from pixels: 14 px gives 14 and
    // 12 pt gives -12. Dumps are compared by this string, so changing the format makes older dumps
    // differ in every font.
    const int size = font.pixelSize() > 0 ? font.pixelSize() : -int(font.pointSizeF());
    return QStringLiteral("%1/%2/%3/%4")
        .arg(family)
        .arg(size)
        .arg(int(font.weight()))
        .arg(QString::number(font.letterSpacing(), 'f', 2));
}

// Relative luminance from 0 for black to 1 for white. Alpha is ignored, so a translucent colour
// has to be blended with its background first.
double luminance(const QColor& colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

// Takes the most frequent colour under the label that is not the text's own. Returns nothing when
// the area is missing, mostly see-through or without a dominant colour.
std::optional<QColor> backgroundColour(const QImage& image, double scale, const QRectF& rect,
                                       const QColor& textColour)
{
    if (image.isNull())
        return std::nullopt;
    // Cut to the picture, so a label partly outside is judged by the part that shows.
    const QRect area = QRect(qRound(rect.x() * scale), qRound(rect.y() * scale),
                             qRound(rect.width() * scale), qRound(rect.height() * scale))
                       & image.rect();
    if (area.width() < 2 || area.height() < 2)
        return std::nullopt;
    // The fixed 32-bit format is what allows reading each row as QRgb below, whatever format the
    // picture came in.
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_ARGB32);
    const QRgb ink = textColour.rgb();
    QHash<QRgb, int> histogram;
    int seeThrough = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb pixel = row[x];
            if (qAlpha(pixel) < kOpaqueAlpha) {
                ++seeThrough;
                continue;
            }
            const bool isInk = std::abs(qRed(pixel) - qRed(ink)) < kInkDistance
                               && std::abs(qGreen(pixel) - qGreen(ink)) < kInkDistance
                               && std::abs(qBlue(pixel) - qBlue(ink)) < kInkDistance;
            // Dropping the alpha puts pixels of alpha 250 and 255 in one entry. Blended edge
            // pixels of the letters are counted too, but they spread over many shades and rarely
            // outnumber a flat background.
            if (!isInk)
                ++histogram[pixel & RGB_MASK];
        }
    }
    const int total = area.width() * area.height();
    // This test has to precede the one for an empty histogram: after it, empty means that at least
    // half the pixels are opaque and in the text's colour.
    if (total == 0 || seeThrough * 2 > total)
        return std::nullopt;
    // Nothing but the text's own colour under the label: the text stands on its own colour, which
    // is the worst contrast there is, not a label without a background.
    if (histogram.isEmpty())
        return QColor::fromRgb(ink);
    auto best = histogram.cbegin();
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
        if (it.value() > best.value())
            best = it;
    // A label of 100x20 has 2000 pixels, so the best colour needs at least 100 of them. A photo or
    // a fine gradient can stay below that and then counts as unreadable.
    if (best.value() * kBackgroundShare < total)
        return std::nullopt;
    return QColor::fromRgb(best.key());
}

} // namespace Vonari::UiAudit
