/*
 * Holds the two design languages as tables, one row per token with a column for each language, and
 * expands them into two constant Definition values. The first call to mac() or winui() runs its
 * builder, which walks the tables and stores the matching column under the row's name, so a token
 * reads by the same key whichever language is in force. Later calls return the same object.
 * find(), names() and defaultName() take the names from those objects, while fromHex(), font() and
 * the two alpha helpers turn table entries into Qt values.
 */
#include "skin/SkinDefs.h"

#include "skin/WindowFrame.h"

#include <QLatin1StringView>

namespace Vonari::SkinDefs {

namespace {

// A mac colour reads "#RRGGBB" (opaque, 8-bit channels), "transparent" (black, alpha 0), or
// "W/a" and "B/a" (white and black with the alpha a, from float channels). The winui colours
// are colour texts as stored.
struct ColourRow
{
    const char* role;
    const char* mac;
    // In the eight-digit form the alpha comes first, as QColor reads it: "#33000000" is black with
    // alpha 0x33, 51 of 255 or 0.2. Six digits mean opaque.
    const char* winuiDark;
    const char* winuiLight;
};

// Each row feeds three maps: mac's dark, winui's dark and winui's light. A role added here is
// therefore present in all of them, and a role listed twice would keep its last row, since a later
// insert replaces the earlier value.
constexpr ColourRow kColours[] = {
    {"surface", "#1E1E20", "#202020", "#F3F3F3"},
    {"tint", "transparent", "#F2202020", "#F2F3F3F3"},
    {"surfaceBorder", "W/0.12", "#33000000", "#0F000000"},
    {"layer", "B/0.2", "#0DFFFFFF", "#B3FFFFFF"},
    {"layerBorder", "W/0.1", "#19000000", "#0F000000"},
    {"layerAlt", "B/0.2", "#0DFFFFFF", "#FFFFFFFF"},
    {"divider", "W/0.16", "#15FFFFFF", "#0F000000"},
    {"rowHover", "W/0.16", "#0FFFFFFF", "#09000000"},
    {"fill", "W/0.16", "#0FFFFFFF", "#B3FFFFFF"},
    {"fillHover", "W/0.16", "#15FFFFFF", "#80F9F9F9"},
    {"fillPressed", "W/0.25", "#08FFFFFF", "#4DF9F9F9"},
    {"fillDisabled", "W/0.08", "#0BFFFFFF", "#4DF9F9F9"},
    {"subtleHover", "W/0.16", "#0FFFFFFF", "#09000000"},
    {"subtlePressed", "W/0.25", "#0AFFFFFF", "#06000000"},
    {"controlBorder", "transparent", "#12FFFFFF", "#0F000000"},
    {"controlBorderStrong", "transparent", "#18FFFFFF", "#29000000"},
    {"accentBorder", "transparent", "#14FFFFFF", "#14FFFFFF"},
    {"accentBorderStrong", "transparent", "#23000000", "#66000000"},
    {"accent", "#007AFF", "#60CDFF", "#005FB8"},
    {"accentDisabled", "W/0.16", "#28FFFFFF", "#37000000"},
    {"ready", "#52C22A", "#6CCB5F", "#0F7B0F"},
    {"statusIdle", "W/0.261", "#87FFFFFF", "#72000000"},
    {"statusText", "W/0.5", "#C5FFFFFF", "#9E000000"},
    {"track", "W/0.145", "#8BFFFFFF", "#72000000"},
    {"trackFill", "#FFFFFF", "#60CDFF", "#005FB8"},
    {"knob", "#FFFFFF", "#000000", "#FFFFFF"},
    {"knobPressed", "#F0F0F0", "#000000", "#FFFFFF"},
    {"knobBorder", "B/0.15", "#18FFFFFF", "#29000000"},
    {"switchBorder", "W/0.175", "#8BFFFFFF", "#72000000"},
    {"text", "W/0.87", "#FFFFFF", "#E4000000"},
    {"textSecondary", "W/0.53", "#C5FFFFFF", "#9E000000"},
    {"textTertiary", "W/0.5", "#87FFFFFF", "#72000000"},
    {"textDisabled", "W/0.25", "#5DFFFFFF", "#5C000000"},
    {"textOnAccent", "#FFFFFF", "#000000", "#FFFFFF"},
    {"textOnAccentSecondary", "W/0.7", "#80000000", "#B3FFFFFF"},
    {"textOnAccentDisabled", "W/0.5", "#87FFFFFF", "#FFFFFF"},
    {"focusOuter", "#007AFF", "#FFFFFF", "#E4000000"},
    {"focusInner", "transparent", "#B3000000", "#B3FFFFFF"},
    {"textHtmlDim", "W/0.498", "#C5FFFFFF", "#9E000000"},
    {"mistFill", "B/0.2", "#0FFFFFFF", "#B3FFFFFF"},
    {"mistFillHover", "B/0.4", "#15FFFFFF", "#80F9F9F9"},
    {"mistBorder", "W/0.075", "#12FFFFFF", "#0F000000"},
    {"mistBorderHover", "W/0.15", "#18FFFFFF", "#29000000"},
    {"mistGlow", "#FFFFFF", "#00000000", "#00000000"},
    {"footerFill", "transparent", "#08FFFFFF", "#05000000"},
    {"captionHover", "transparent", "#0FFFFFFF", "#09000000"},
    {"captionPressed", "transparent", "#0AFFFFFF", "#06000000"},
    {"closeHover", "transparent", "#C42B1C", "#C42B1C"},
    {"closePressed", "transparent", "#E6C42B1C", "#E6C42B1C"},
};

struct MetricRow
{
    const char* name;
    int mac;
    int winui;
    bool noneBeforeWindows10 = false; // winui has none of it before build 10240
};

// A 0 is stored like any other value, so a name exists in both languages even where one of them
// has no use for it. Rows that leave out the last member take its default, false, and keep their
// winui value on each Windows build.
constexpr MetricRow kMetrics[] = {
    // window and popup
    {"grid", 0, 4},
    {"popupWidth", 298, 360},
    {"surfaceRadius", 6, 8, true},
    {"surfaceBorderWidth", 1, 1, true},
    {"gutter", 14, 12},
    {"dividerWidth", 1, 0},
    // header and status
    {"headerHeight", 42, 48},
    {"headerGap", 10, 12},
    {"statusGap", 5, 8},
    {"statusDot", 8, 8},
    {"statusLift", 1, 0},
    {"busyBar", 0, 3},
    // section header
    {"sectionHeight", 28, 36},
    {"sectionSubHeight", 44, 56},
    {"sectionLabelY", 10, 8},
    {"sectionSubY", 26, 30},
    {"sectionSubIndent", 31, 36},
    {"sectionIconX", 14, 12},
    {"sectionIconY", 27, 32},
    {"sectionIconW", 14, 16},
    {"sectionIconH", 12, 14},
    // menu rows
    {"rowHeight", 32, 36},
    {"rowInset", 5, 4},
    {"rowRadius", 4, 4},
    {"indicatorSize", 0, 20},
    {"iconColumn", 14, 12},
    {"iconSize", 26, 20},
    {"iconGlyph", 26, 20},
    {"labelIndent", 48, 44},
    {"groupGap", 5, 4},
    {"controlHeight", 22, 32},
    // switch and slider
    {"switchNudgeLeft", -8, 0},
    {"switchNudgeRight", -9, 0},
    {"sliderHeight", 22, 40},
    {"trackThickness", 22, 4},
    {"knobSize", 20, 20},
    {"knobCore", 0, 10},
    {"knobCoreHover", 0, 12},
    {"knobCorePressed", 0, 8},
    {"sliderInset", 1, 0},
    {"sliderTopMargin", -5, 16},
    {"sliderBottomMargin", 10, 16},
    {"sliderGap", 0, 16},
    {"sunSize", 20, 16},
    {"sliderStackGap", 6, 4},
    // zoom tiles
    {"tileWidth", 67, 69},
    {"tileHeight", 83, 76},
    {"tileSwatch", 45, 48},
    {"tileSwatchY", 3, 0},
    {"tileGlyph", 57, 40},
    {"tileRadius", 6, 4},
    {"tileGutter", 15, 0},
    {"tileSpacing", 0, 12},
    {"tileLabelY", 56, 60},
    {"tileHairWidth", 55, 0},
    {"tileHairX", 0, 0},
    {"tileHairLift", 6, 0},
    {"tileCheck", 0, 0},
    {"tileCheckInset", 0, 0},
    // cards in the popup
    {"layerRadius", 6, 8},
    {"layerSpacing", 6, 8},
    {"layerGap", 9, 12},
    {"layerPadding", 13, 16},
    {"illustration", 64, 64},
    // footer
    {"footerGutter", 10, 16},
    {"footerSpacing", 9, 8},
    {"footerHeight", 39, 48},
    {"footerDivider", 0, 1},
    {"blockGap", 0, 12},
    // buttons
    {"buttonHeight", 19, 32},
    {"buttonIcon", 19, 16},
    {"buttonRadius", 6, 4},
    {"buttonPadH", 10, 11},
    {"buttonPadTop", 3, 5},
    {"buttonPadBottom", 3, 6},
    {"buttonGap", 6, 8},
    // page and sections
    {"pageInset", 14, 24},
    {"sectionAbove", 0, 20},
    {"sectionBelow", 0, 8},
    // choice grid
    {"choiceColumns", 1, 3},
    {"choiceGap", 0, 12},
    {"choiceRowGap", 0, 24},
    {"choiceWidth", 0, 96},
    {"choiceHeight", 32, 48},
    {"choiceIcon", 26, 16},
    {"choiceRadius", 4, 4},
    {"choiceLabelGap", 0, 8},
    {"tileBorderWidth", 0, 1},
    // settings cards
    {"cardHeight", 32, 68},
    {"cardPadding", 0, 16},
    {"cardGap", 0, 4},
    {"cardRadius", 0, 4},
    {"cardIcon", 0, 20},
    {"cardIconGap", 0, 16},
    {"cardBorderWidth", 0, 1},
    {"scrollWidth", 0, 12},
    // sheets and title bar
    {"sheetWidth", 710, 640},
    {"sheetPad", 20, 24},
    {"sheetEdge", 0, 17},
    {"captionHeight", 0, 32, true},
    {"captionButton", 0, 46, true},
    {"captionGlyph", 0, 10, true},
    {"captionIcon", 0, 16, true},
    {"captionPad", 0, 16, true},
    // dialogs
    {"dialogWidth", 0, 548},
    {"dialogHeight", 0, 312},
    {"dialogPad", 20, 24},
    {"dialogTitleBelow", 10, 12},
    {"dialogButtonGap", 10, 8},
    // line heights: "line" and the type role's name; 0 is the font's own leading
    {"lineTitle", 0, 36},
    {"lineH1", 0, 28},
    {"lineH2", 0, 20},
    {"lineH3", 0, 20},
    {"lineH4", 0, 20},
    {"lineBody", 0, 20},
    {"lineCaption", 0, 16},
    {"lineSmall", 0, 16},
};

// No mac family is the application's default font. winui sets no letter spacing; its second
// family stands in where the variable fonts are missing.
struct TypeRow
{
    // Each role here also has a line height in the last block of kMetrics: "title" pairs with
    // "lineTitle", "h1" with "lineH1".
    const char* role;
    const char* macFamily;
    int macPixels;
    int macWeight;
    // Pixels added between letters, not a percentage; a negative value pulls them together, as the
    // -1.96 of "h1" does.
    double macSpacing;
    const char* winuiFamily;
    // Second entry of the family list. Qt tries the families in order, so it applies only where
    // the first is not installed.
    const char* winuiFallback;
    int winuiPixels;
    int winuiWeight;
};

// Named arrays have static storage, which lets the constexpr rows below hold pointers to them. The
// table uses Display at 28 and 20 pixels, Text at 14 and Small at 12.
constexpr char kDisplay[] = "Segoe UI Variable Display";
constexpr char kText[] = "Segoe UI Variable Text";
constexpr char kSmall[] = "Segoe UI Variable Small";
constexpr char kSegoe[] = "Segoe UI";

constexpr TypeRow kTypes[] = {
    {"title", nullptr, 24, 700, 0, kDisplay, kSegoe, 28, 600},
    {"h1", "Baskerville", 27, 400, -1.96, kDisplay, kSegoe, 20, 600},
    {"h2", nullptr, 13, 600, 0, kText, kSegoe, 14, 600},
    {"h3", nullptr, 12, 600, 0.12, kText, kSegoe, 14, 600},
    {"h4", nullptr, 11, 500, 0.138, kText, kSegoe, 14, 400},
    {"body", nullptr, 13, 500, -0.097, kText, kSegoe, 14, 400},
    {"caption", nullptr, 11, 600, -0.055, kSmall, kSegoe, 12, 400},
    {"small", nullptr, 10, 500, -0.12, kSmall, kSegoe, 12, 400},
};

struct NumberRow
{
    const char* name;
    int mac;
    int winui;
};

constexpr NumberRow kMotions[] = {
    {"duration", 150, 167},
    {"durationFast", 100, 83},
};

// A name without a mac picture is absent from the mac map.
struct GlyphRow
{
    const char* name;
    // Null leaves the name out of mac's map altogether, so a lookup there finds no entry rather
    // than an empty one.
    const char* macPicture;
    // One UTF-16 unit, which limits icons to code points up to 0xFFFF. Those in the table lie in
    // the Private Use Area, so they show as icons only in an icon font that assigns them.
    char16_t winuiCodePoint;
};

// Names are unique but pictures need not be: "fit" and "display" share a mac picture, and "extend"
// and "display" share a winui code point. Changing one row leaves the other name as it was.
constexpr GlyphRow kGlyphs[] = {
    {"settings", "qrc:/ic_gear.png", 0xE713},
    {"exit", "qrc:/ic_close.png", 0xE7E8},
    {"brightness", "qrc:/ic_sun.png", 0xE706},
    {"warmth", "qrc:/ic_ember.png", 0xE9CA},
    {"mirror", "qrc:/ic_mirror.png", 0xE8C8},
    {"extend", "qrc:/ic_extend.png", 0xE7F4},
    {"fit", "qrc:/ic_screen.png", 0xE9A6},
    {"display", "qrc:/ic_screen.png", 0xE7F4},
    {"network", nullptr, 0xE839},
    {"cursor", nullptr, 0xE8B0},
    {"color", nullptr, 0xE790},
    {"input", nullptr, 0xE765},
    {"mouse", nullptr, 0xE962},
    {"scrollDown", nullptr, 0xE8CB},
    {"scrollAcross", nullptr, 0xE8AB},
    {"clipboard", nullptr, 0xF0E3},
    {"startup", nullptr, 0xE7E8},
    {"warning", nullptr, 0xE7BA},
    {"diagnostic", nullptr, 0xE9D9},
    {"speed", nullptr, 0xEC4A},
    {"chevron", nullptr, 0xE76C},
    {"captionClose", nullptr, 0xE8BB},
    {"captionMin", nullptr, 0xE921},
    {"captionMax", nullptr, 0xE922},
    {"captionRestore", nullptr, 0xE923},
};

struct WordRow
{
    const char* key;
    const char* mac;
    const char* winui;
};

// The key is what callers look up and stays the same across languages; the wording and its
// capitals may differ. The builders copy the texts as they stand, without a translation call.
constexpr WordRow kWords[] = {
    {"thisComputer", "This Mac", "this PC"},
    {"separateDisplay", "Use As Separate Display", "Separate display"},
    {"systemDefault", "System Default", "System default"},
    {"largerText", "Larger Text", "Larger text"},
    {"moreSpace", "More Space", "More space"},
    {"defaultSize", "Default", "Default"},
    {"advanced", "Advanced", "Advanced"},
    {"settingsApp", "System Settings", "Windows Settings"},
};

// Reads one byte as one character, so table texts must stay within Latin-1. A character stored as
// several UTF-8 bytes would come out as several wrong ones.
QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// Tests the word and the two prefixes before falling back to hex. "W/0.12" loses its first two
// characters, "0.12" parses to 0.12, and the result is white at 12 percent. A number that fails to
// parse gives 0 and so a fully transparent colour, with no error raised.
QColor macColour(const char* notation)
{
    const QLatin1StringView value(notation);
    if (value == QLatin1StringView("transparent"))
        return QColor(0, 0, 0, 0);
    if (value.startsWith(QLatin1StringView("W/")))
        return whiteAlpha(value.mid(2).toDouble());
    if (value.startsWith(QLatin1StringView("B/")))
        return blackAlpha(value.mid(2).toDouble());
    return fromHex(notation);
}

// Skips null names, so a mac row without a family yields an empty list and a winui row yields two
// entries in order of preference.
QStringList familiesOf(const char* first, const char* second = nullptr)
{
    QStringList families;
    for (const char* family : {first, second}) {
        if (family != nullptr)
            families << text(family);
    }
    return families;
}

Definition buildMac()
{
    Definition d;
    d.name = QStringLiteral("mac");
    d.title = QStringLiteral("macOS");
    d.family = 0;
    d.material = Backdrop::Vibrancy;
    d.followsScheme = false;
    // Only the dark map is filled, in keeping with followsScheme being false: this language has a
    // single set of colours, and the light map gets no entries here.
    for (const ColourRow& row : kColours)
        d.dark.insert(text(row.role), macColour(row.mac));
    for (const MetricRow& row : kMetrics)
        d.metric.insert(text(row.name), row.mac);
    for (const TypeRow& row : kTypes)
        d.type.insert(text(row.role), font(familiesOf(row.macFamily), row.macPixels,
                                           row.macWeight, row.macSpacing));
    for (const NumberRow& row : kMotions)
        d.motion.insert(text(row.name), row.mac);
    for (const GlyphRow& row : kGlyphs) {
        if (row.macPicture != nullptr)
            d.glyph.insert(text(row.name), text(row.macPicture));
    }
    for (const WordRow& row : kWords)
        d.word.insert(text(row.key), text(row.mac));
    return d;
}

Definition buildWinui()
{
    Definition d;
    d.name = QStringLiteral("winui");
    d.title = QStringLiteral("Windows 11");
    d.family = 1;
    d.controlsStyle = QStringLiteral("FluentWinUI3");
    d.material = Backdrop::Acrylic;
    d.followsScheme = true;
    // Segoe Fluent Icons comes with Windows 11 and Segoe MDL2 Assets with Windows 10, hence two
    // names for one set of code points.
    d.iconFonts = {QStringLiteral("Segoe Fluent Icons"), QStringLiteral("Segoe MDL2 Assets")};
    // Both maps receive the same roles, so a change between light and dark swaps values and never
    // loses a key.
    for (const ColourRow& row : kColours) {
        d.dark.insert(text(row.role), fromHex(row.winuiDark));
        d.light.insert(text(row.role), fromHex(row.winuiLight));
    }
    // Read once, here: windows there get no drawn corner, edge or title bar.
    const bool before10 = beforeWindows10();
    // The condition groups as (flag and before10) ? 0 : winui. Before Windows 10 "captionHeight"
    // becomes 0 instead of 32, while "rowHeight", which has no flag, stays 36.
    for (const MetricRow& row : kMetrics)
        d.metric.insert(text(row.name), row.noneBeforeWindows10 && before10 ? 0 : row.winui);
    for (const TypeRow& row : kTypes)
        d.type.insert(text(row.role), font(familiesOf(row.winuiFamily, row.winuiFallback),
                                           row.winuiPixels, row.winuiWeight, 0));
    for (const NumberRow& row : kMotions)
        d.motion.insert(text(row.name), row.winui);
    // Stores a one-character string where mac stores a picture URL, so the meaning of a glyph
    // value depends on the language it came from.
    for (const GlyphRow& row : kGlyphs)
        d.glyph.insert(text(row.name), QString(QChar(row.winuiCodePoint)));
    for (const WordRow& row : kWords)
        d.word.insert(text(row.key), text(row.winui));
    return d;
}

} // namespace

// The local static is built on the first call, and C++ makes that initialisation happen once even
// with several threads. The object then lives until the program exits, so references and pointers
// to it can be kept.
const Definition& mac()
{
    static const Definition definition = buildMac();
    return definition;
}

const Definition& winui()
{
    static const Definition definition = buildWinui();
    return definition;
}

// The match is exact and case-sensitive. An unknown name gives null, which the caller must check.
// Looking up "winui" builds the mac definition too, because that name is compared first.
const Definition* find(const QString& name)
{
    if (name == mac().name)
        return &mac();
    if (name == winui().name)
        return &winui();
    return nullptr;
}

QStringList names()
{
    return {mac().name, winui().name};
}

QString defaultName()
{
    return winui().name;
}

// Text that QColor cannot parse gives an invalid colour rather than an exception, so a typing
// error in a table surfaces only where the colour is used.
QColor fromHex(const char* text)
{
    return QColor(QLatin1StringView(text));
}

QFont font(const QStringList& families, int pixelSize, int weight, double letterSpacing)
{
    // Starts from the application's default font, so whatever is not set below comes from it.
    QFont result;
    // value(0) returns an empty string for an empty list, where indexing would be out of range;
    // mac rows without a family reach this.
    result.setFamily(families.value(0));
    result.setFamilies(families);
    result.setPixelSize(pixelSize);
    // The weights are on Qt 6's scale of 1 to 1000, with 400 normal and 700 bold, so the table's
    // numbers convert directly.
    result.setWeight(static_cast<QFont::Weight>(weight));
    // Zero leaves the spacing unset instead of recording an explicit 0.
    if (letterSpacing != 0)
        result.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return result;
}

// The alpha must lie between 0 and 1; outside that, Qt prints a warning and returns an invalid
// colour.
QColor blackAlpha(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

// Float channels keep finer steps than hex digits can: 0.261 would round to 67 of 255, about
// 0.263, in eight bits. The alpha has the same 0 to 1 limit as in blackAlpha.
QColor whiteAlpha(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

} // namespace Vonari::SkinDefs
