/*
 * Turns a skin definition into the colours, metrics, fonts and glyphs the windows are drawn with,
 * and keeps them in step with the desktop. refresh() is the centre: it works out the scheme and
 * accent, returns if nothing moved, else rebuilds the maps, hands the palette to Qt or to the
 * known windows and emits changed(). It is run by the constructor, the colour-scheme signal, the
 * taskbar watcher, theme events, and styleWindow() when the window gets another material than
 * expected. The newest App and Shell skins are also kept in two file-level pointers for the static
 * accessors.
 */
#include "skin/Skin.h"

#include "common/GraphicsProbe.h"
#include "common/TaskbarTheme.h"
#include "common/TrayLog.h"
#include "skin/AccentPalette.h"
#include "skin/Glyphs.h"
#include "skin/SystemPalette.h"
#include "skin/WindowFrame.h"
#include "windows/WindowsBuild.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLatin1StringView>
#include <QQmlEngine>
#include <QQmlFileSelector>
#include <QStyleHints>
#include <QWindow>

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include "base/WideString.h"

#include <windows.h>
#include <winreg.h>
#endif

#include <algorithm>

namespace Vonari {

namespace {

constexpr char kSkinCategory[] = "skin";
constexpr int kWinuiFamily = 1;
constexpr uint32_t kWinuiFirstBuild = 22000;
// Text on an accent darker than this (299 R + 587 G + 114 B) takes the light scheme's colours.
constexpr int kDarkAccentLuma = 128000;
constexpr int kDarkBelowLightness = 128;
constexpr char kSkinOption[] = "--skin=";

// Each points to the skin of its kind built last, not owned; a Night skin is not recorded.
Skin* appPointer = nullptr;
Skin* shellPointer = nullptr;

const char* followWord(Skin::Follow follow)
{
    switch (follow) {
    case Skin::App: return "app";
    case Skin::Shell: return "shell";
    case Skin::Night: break;
    }
    return "night";
}

QString flagDigit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

bool guiApplicationExists()
{
    // Asked before the static QGuiApplication calls, whose style hints and palette need the
    // application object; a plain QCoreApplication does not count.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Whether the applications' colour scheme is dark. Before Qt reads the scheme itself (6.5) the
// user's setting is read as Qt's Windows platform reads it: dark only when it says so.
bool applicationsDark()
{
    if (!guiApplicationExists())
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
#else
    DWORD light = 1;
    DWORD size = sizeof light;
    return RegGetValueW(HKEY_CURRENT_USER,
                        W("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
                        W("AppsUseLightTheme"), RRF_RT_REG_DWORD, nullptr, &light, &size)
               == ERROR_SUCCESS
           && light == 0;
#endif
}

int luma(const QColor& colour)
{
    return 299 * colour.red() + 587 * colour.green() + 114 * colour.blue();
}

// The user's high-contrast colours over the scheme's roles; space-separated role names.
struct ContrastRow
{
    QPalette::ColorGroup group;
    QPalette::ColorRole source;
    const char* roles;
};

// applyHighContrast() writes these over the finished scheme. Text on an accent takes
// HighlightedText because the accent takes Highlight, so the two stay a pair from the user's own
// palette. A role not named here, apart from mistGlow, keeps its scheme colour.
const ContrastRow kContrastRows[] = {
    {QPalette::Active, QPalette::Window, "surface"},
    {QPalette::Active, QPalette::Base, "layer"},
    {QPalette::Active, QPalette::WindowText,
     "surfaceBorder layerBorder divider knobBorder switchBorder mistBorder mistBorderHover text "
     "textSecondary textTertiary textHtmlDim"},
    {QPalette::Disabled, QPalette::WindowText, "textDisabled statusIdle"},
    {QPalette::Active, QPalette::HighlightedText, "textOnAccent"},
    {QPalette::Active, QPalette::Button, "fill track mistFill"},
    {QPalette::Active, QPalette::Highlight,
     "rowHover fillHover fillPressed mistFillHover captionHover captionPressed closeHover "
     "closePressed accent ready trackFill knob knobPressed"},
};

// The skin's colours as a Qt palette, and as a window's QML palette names them.
struct PaletteRow
{
    QPalette::ColorRole role;
    const char* qmlName;
    const char* colour;
    // True for colours that toPalette() blends onto the surface when they are translucent, so that
    // the palette gets an opaque colour.
    bool overSurface;
};

const PaletteRow kPaletteRows[] = {
    {QPalette::Window, "window", "surface", false},
    {QPalette::WindowText, "windowText", "text", true},
    {QPalette::Base, "base", "layer", true},
    {QPalette::AlternateBase, "alternateBase", "fill", true},
    {QPalette::Text, "text", "text", true},
    {QPalette::Button, "button", "fill", true},
    {QPalette::ButtonText, "buttonText", "text", true},
    {QPalette::ToolTipBase, "toolTipBase", "surface", false},
    {QPalette::ToolTipText, "toolTipText", "text", true},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    {QPalette::Accent, "accent", "accent", false},
#endif
    {QPalette::Highlight, "highlight", "accent", false},
    {QPalette::HighlightedText, "highlightedText", "textOnAccent", true},
    {QPalette::PlaceholderText, "placeholderText", "switchBorder", true},
    {QPalette::Light, "light", "fillHover", true},
    {QPalette::Midlight, "midlight", "fill", true},
    {QPalette::Mid, "mid", "divider", true},
    {QPalette::Dark, "dark", "surfaceBorder", true},
    {QPalette::Shadow, "shadow", "layerBorder", true},
};

constexpr QPalette::ColorRole kDisabledTextRoles[] = {
    QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText};
// The same four roles as kDisabledTextRoles by their QML names; the two lists must change
// together.
constexpr const char* kDisabledQmlNames[] = {"windowText", "text", "buttonText",
                                             "highlightedText"};

QObject* objectProperty(QObject* object, const char* name)
{
    return object->property(name).value<QObject*>();
}

template <typename Map>
void fill(QVariantMap& target, const Map& source)
{
    // Emptied first, so accents and contrast colours laid over the last build do not survive into
    // this one.
    target.clear();
    for (auto it = source.cbegin(); it != source.cend(); ++it)
        target.insert(it.key(), QVariant::fromValue(it.value()));
}

} // namespace

// Keeps a pointer to the definition, which must outlive the skin. The material is resolved before
// the first refresh(), which records it and writes it to the log; it is a forecast until
// styleWindow() has a window to ask the compositor about.
Skin::Skin(const SkinDefs::Definition& definition, Follow follow, QObject* parent)
    : QObject(parent), m_definition(&definition), m_follow(follow)
{
    if (follow == Shell)
        shellPointer = this;
    else if (follow == App)
        appPointer = this;

    // A type role or the icon font falls back through its list where the first is missing.
    for (const QFont& font : definition.type) {
        const QStringList families = font.families();
        if (families.size() > 1)
            QFont::insertSubstitutions(families.first(), families.mid(1));
    }
    if (definition.iconFonts.size() > 1)
        QFont::insertSubstitutions(definition.iconFonts.first(), definition.iconFonts.mid(1));

    fill(m_glyph, definition.glyph);
    fill(m_word, definition.word);

    if (QCoreApplication* application = QCoreApplication::instance()) {
        // A filter on the application sees the events of every object in the main thread, which is
        // how eventFilter() hears of a theme change on any window.
        application->installEventFilter(this);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (guiApplicationExists())
            connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
                    &Skin::refresh);
#endif
    }
    if (follow == Shell)
        watchTaskbarTheme(this, [this] { refresh(); });
    m_material = Backdrop::resolve(definition.material, cornerRadius());
    refresh();
}

Skin::~Skin()
{
    // A later skin may have taken the pointer, so it is cleared only while it still points here.
    if (appPointer == this)
        appPointer = nullptr;
    if (shellPointer == this)
        shellPointer = nullptr;
}

QString Skin::name() const
{
    return m_definition->name;
}

QString Skin::title() const
{
    return m_definition->title;
}

QString Skin::family() const
{
    return m_definition->family == kWinuiFamily ? QStringLiteral("winui") : QStringLiteral("mac");
}

QString Skin::materialName() const
{
    return Backdrop::name(m_material);
}

QColor Skin::windowFill() const
{
    return graphicsAllowsTranslucency() ? QColor(Qt::transparent) : role("surface");
}

QColor Skin::surfaceFill() const
{
    return role(m_material != Backdrop::Solid ? "tint" : "surface");
}

bool Skin::effects() const
{
    return graphicsAllowsEffects();
}

int Skin::textRenderType() const
{
    return m_material == Backdrop::Solid ? 1 : 0;
}

QString Skin::iconFont() const
{
    return m_definition->iconFonts.value(0);
}

bool Skin::desktopIsDark() const
{
    // A definition that does not follow the scheme is dark whatever the skin follows, as is a
    // Night skin. A Shell skin goes by the taskbar, and is light before Windows 10 without asking;
    // an App skin goes by the applications' scheme.
    if (!m_definition->followsScheme || m_follow == Night)
        return true;
    if (m_follow == Shell)
        return !beforeWindows10() && taskbarIsDark();
    return applicationsDark();
}

void Skin::refresh()
{
    m_highContrast = Backdrop::current().highContrast;
    m_dark = desktopIsDark();
    const QColor accent = systemAccent();
    if (m_built) {
        // Compared with what the last build used, so that outside high contrast several signals
        // for one desktop change cost one rebuild.
        const bool same = m_material == m_lastMaterial && m_dark == m_lastDark
                          && m_highContrast == m_lastHighContrast && accent == m_lastAccent;
        // The user's high-contrast colours may change while high contrast stays on.
        if (same && !m_highContrast)
            return;
        if (!same)
            TrayLog::info(kSkinCategory) << "the desktop changed, rebuilding the "
                                     << (m_dark ? "dark" : "light") << " "
                                     << followWord(m_follow) << " skin";
    }

    // The layers go on in order, each over the one before: the scheme, the accent, the
    // close-button reds of older builds, then high contrast, which has to be last because it
    // replaces accent and close button alike.
    fill(m_color, m_dark ? m_definition->dark : m_definition->light);
    applyAccent(accent);
    if (m_definition->family == kWinuiFamily && windowsBuild() < kWinuiFirstBuild) {
        m_color.insert(QStringLiteral("closeHover"), QColor(232, 17, 35));
        m_color.insert(QStringLiteral("closePressed"), QColor(241, 112, 122));
    }
    if (m_highContrast)
        applyHighContrast();
    fill(m_metric, m_definition->metric);
    // Inserted after the fill, so that the radius also given to Backdrop wins over a value in the
    // definition.
    m_metric.insert(QStringLiteral("surfaceRadius"), cornerRadius());
    fill(m_type, m_definition->type);
    fill(m_motion, m_definition->motion);

    m_built = true;
    // Recorded before the palettes go out and changed() is emitted, so that outside high contrast
    // a refresh() set off by these finds nothing new and returns.
    m_lastMaterial = m_material;
    m_lastDark = m_dark;
    m_lastHighContrast = m_highContrast;
    m_lastAccent = accent;

    updateApplicationPalette();
    pushPaletteToWindows();
    TrayLog::trace(kSkinCategory) << "refresh " << m_definition->name << " follow="
                              << followWord(m_follow) << " dark=" << flagDigit(m_dark)
                              << " material=" << materialName()
                              << " highContrast=" << flagDigit(m_highContrast);
    emit changed();
}

void Skin::applyAccent(const QColor& accent)
{
    // With no valid accent the scheme's own accent stands.
    if (!accent.isValid())
        return;
    const bool winui = m_definition->family == kWinuiFamily;
    QColor colour = accent;
    if (winui) {
        const AccentPalette palette = accentPalette(accent);
        // The dark scheme takes a lighter shade and the light scheme a darker one, so the accent
        // stands out from the surface. Without a record all shades are equal and both schemes get
        // the same colour.
        colour = m_dark ? palette.light2 : palette.dark1;
        if (!palette.valid) {
            TrayLog::warning(kSkinCategory) << "the shell has no accent palette; "
                                        << "painting with the accent itself in both schemes";
            // With one accent for both schemes, the text on it must follow the accent and not the
            // scheme. The orange 255, 136, 0 has a luma of 76245 + 79832 + 0 = 156077, above the
            // limit, so it takes the dark scheme's text colours; 0, 120, 215 has 94950 and takes
            // the light scheme's.
            const QMap<QString, QColor>& scheme =
                luma(accent) < kDarkAccentLuma ? m_definition->light : m_definition->dark;
            for (const char* name :
                 {"textOnAccent", "textOnAccentSecondary", "textOnAccentDisabled"}) {
                const auto found = scheme.constFind(text(name));
                if (found != scheme.cend())
                    m_color.insert(found.key(), found.value());
            }
        }
    }
    m_color.insert(QStringLiteral("accent"), colour);
    if (winui)
        m_color.insert(QStringLiteral("trackFill"), colour);
}

void Skin::applyHighContrast()
{
    const QPalette palette = systemPalette();
    for (const ContrastRow& row : kContrastRows) {
        const QColor colour = palette.color(row.group, row.source);
        for (const QString& name : text(row.roles).split(u' '))
            m_color.insert(name, colour);
    }
    m_color.insert(QStringLiteral("mistGlow"), QColor(0, 0, 0, 0));
    // The user's window colour now decides, not the desktop's scheme: black has lightness 0 and is
    // dark, white has 255 and is light. styleWindow() passes the result on to the window's frame.
    m_dark = palette.color(QPalette::Active, QPalette::Window).lightness() < kDarkBelowLightness;
}

void Skin::updateApplicationPalette() const
{
    // There is one application palette, and only an App skin of this family sets it; a Shell skin
    // writes to its windows in pushPalette() instead.
    if (m_definition->family != kWinuiFamily || m_follow != App || !guiApplicationExists())
        return;
    const QPalette palette = toPalette();
    // Setting a palette sends change events round the application, so an equal one is not set
    // again.
    if (palette != QGuiApplication::palette())
        QGuiApplication::setPalette(palette);
}

void Skin::pushPaletteToWindows()
{
    // The windows are not owned; a destroyed one leaves a null QPointer, dropped here.
    m_windows.removeIf([](const QPointer<QObject>& window) { return window.isNull(); });
    for (const QPointer<QObject>& window : std::as_const(m_windows))
        pushPalette(window);
}

QColor Skin::role(const char* name) const
{
    // A name the skin lacks gives an invalid colour.
    return m_color.value(text(name)).value<QColor>();
}

QColor Skin::overSurface(const QColor& colour) const
{
    if (!colour.isValid() || colour.alpha() == 255)
        return colour;
    const QColor surface = role("surface");
    const float a = colour.alphaF();
    // Plain alpha blending that yields an opaque colour, whatever the surface's own alpha: black
    // at alpha 51, a fifth, over a white surface gives 0 * 0.2 + 255 * 0.8 = 204 in each channel.
    const auto mix = [a](float over, float under) { return over * a + under * (1 - a); };
    return QColor::fromRgbF(mix(colour.redF(), surface.redF()),
                            mix(colour.greenF(), surface.greenF()),
                            mix(colour.blueF(), surface.blueF()));
}

QPalette Skin::toPalette() const
{
    // Starting from the palette in force keeps the roles not set below, and lets
    // updateApplicationPalette() compare like with like.
    QPalette palette = QGuiApplication::palette();
    for (const PaletteRow& row : kPaletteRows) {
        const QColor colour = role(row.colour);
        palette.setColor(row.role, row.overSurface ? overSurface(colour) : colour);
    }
    // Has to follow the loop, where setColor() without a group writes every group, Disabled
    // included.
    const QColor disabledText = overSurface(role("textDisabled"));
    for (const QPalette::ColorRole textRole : kDisabledTextRoles)
        palette.setColor(QPalette::Disabled, textRole, disabledText);
    return palette;
}

void Skin::pushPalette(QObject* window) const
{
    if (m_definition->family != kWinuiFamily || m_follow != Shell || window == nullptr)
        return;
    QObject* qmlPalette = objectProperty(window, "palette");
    if (qmlPalette == nullptr)
        return;
    const QPalette palette = toPalette();
    for (const PaletteRow& row : kPaletteRows)
        qmlPalette->setProperty(row.qmlName, QVariant::fromValue(palette.color(row.role)));
    if (QObject* disabled = objectProperty(qmlPalette, "disabled")) {
        // toPalette() gives all four disabled text roles one colour, so reading one is enough.
        const QColor disabledText = palette.color(QPalette::Disabled, QPalette::WindowText);
        for (const char* name : kDisabledQmlNames)
            disabled->setProperty(name, QVariant::fromValue(disabledText));
    }
}

void Skin::styleWindow(QObject* object)
{
    auto* window = qobject_cast<QWindow*>(object);
    if (window == nullptr)
        return;
    // A window may be styled again but is listed once; the list lets refresh() send it later
    // palettes.
    if (std::none_of(m_windows.cbegin(), m_windows.cend(),
                     [object](const QPointer<QObject>& known) { return known == object; }))
        m_windows.append(object);
    pushPalette(object);
    const Backdrop::Material material =
        Backdrop::apply(window, m_definition->material, m_dark, cornerRadius());
    // The answer for a real window can differ from the constructor's forecast, as when the DWM
    // refuses Mica and Solid comes back. refresh() then sees a material unlike m_lastMaterial and
    // emits changed(), so that fills which depend on it can be read again.
    if (material != m_material) {
        m_material = material;
        refresh();
    }
}

QString Skin::html(const QColor& color) const
{
    // The form #RRGGBB has no alpha, so a translucent colour is blended first.
    return overSurface(color).name(QColor::HexRgb);
}

QString Skin::glyphSource(const QString& name, const QColor& tint) const
{
    const QString glyph = m_glyph.value(name).toString();
    if (glyph.isEmpty())
        return {};
    // Only the first UTF-16 unit is used, so a glyph has to be a character below 0x10000. An empty
    // result means that the font is to draw it or that there is no outline.
    return Glyphs::tracedSource(m_definition->iconFonts, glyph.at(0).unicode(), tint);
}

QString Skin::tintedImage(const QString& resource, const QColor& tint) const
{
    return Glyphs::tintedSource(resource, tint);
}

QList<int> Skin::glyphCodePoints() const
{
    QList<int> codePoints;
    for (const QVariant& value : m_glyph) {
        const QString glyph = value.toString();
        // Names that share a character count once, so the inventory counts characters, not names.
        if (!glyph.isEmpty() && !codePoints.contains(glyph.at(0).unicode()))
            codePoints << glyph.at(0).unicode();
    }
    return codePoints;
}

QColor Skin::systemAccent()
{
    return accentPalette(systemAccentColour()).accent;
}

Skin* Skin::appSkin()
{
    return appPointer;
}

Skin* Skin::shellSkin()
{
    // Null only if neither kind of skin is recorded.
    return shellPointer != nullptr ? shellPointer : appPointer;
}

QString Skin::chooseName(const QStringList& arguments)
{
    const QLatin1StringView option(kSkinOption);
    QString candidate;
    for (const QString& argument : arguments) {
        // The last option wins: --skin=a --skin=b gives b, and a bare --skin= at the end goes back
        // to the default.
        if (argument.startsWith(option))
            candidate = argument.mid(option.size());
    }
    const QString fallback = SkinDefs::defaultName();
    if (candidate.isEmpty())
        return fallback;
    if (SkinDefs::find(candidate) != nullptr)
        return candidate;
    TrayLog::warning(kSkinCategory) << "no skin called " << candidate << "; known skins are "
                                << SkinDefs::names().join(QStringLiteral(", ")) << ". Using "
                                << fallback << ".";
    return fallback;
}

QString Skin::help()
{
    return QStringLiteral("  --skin=NAME    which design language to draw (%1; default %2)")
        .arg(SkinDefs::names().join(u'|'), SkinDefs::defaultName());
}

void Skin::installFileSelector(QQmlEngine* engine, const QString& name)
{
    if (engine == nullptr)
        return;
    // The engine's own selector is its child; QQmlFileSelector::get is deprecated.
    auto* selector = engine->findChild<QQmlFileSelector*>(QString(), Qt::FindDirectChildrenOnly);
    // Made only if the engine has none, with the engine as parent so that it is deleted along with
    // it.
    if (selector == nullptr)
        selector = new QQmlFileSelector(engine, engine);
    selector->setExtraSelectors({name});
    TrayLog::info(kSkinCategory) << "component overrides will be read from /qml/+" << name << "/";
}

void Skin::report(Skin* skin)
{
    if (skin == nullptr)
        return;
    const auto argb = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
    const auto roleText = [&](const char* name) { return argb(skin->role(name)); };
    TrayLog::section(QStringLiteral("skin"));
    TrayLog::info(kSkinCategory) << "active=" << skin->name() << " family=" << skin->family()
                             << " follow=" << followWord(skin->m_follow)
                             << " scheme=" << (skin->m_dark ? "dark" : "light")
                             << " highContrast=" << flagDigit(skin->m_highContrast)
                             << " material=" << skin->materialName()
                             << " windowFill=" << argb(skin->windowFill())
                             << " surfaceFill=" << argb(skin->surfaceFill())
                             << " corner="
                             << skin->m_metric.value(QStringLiteral("surfaceRadius")).toInt()
                             << " textRenderType=" << skin->textRenderType()
                             << " effects=" << flagDigit(skin->effects());
    TrayLog::info(kSkinCategory) << "surface=" << roleText("surface") << " text=" << roleText("text")
                             << " secondary=" << roleText("textSecondary")
                             << " accent=" << roleText("accent")
                             << " divider=" << roleText("divider");
    TrayLog::info(kSkinCategory) << "tokens: " << skin->m_color.size() << " colours, "
                             << skin->m_metric.size() << " metrics, " << skin->m_type.size()
                             << " type roles";
    TrayLog::info(kSkinCategory) << "icons: "
                             << Glyphs::inventory(skin->m_definition->iconFonts,
                                                  skin->glyphCodePoints());
}

bool Skin::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ThemeChange)
        refresh();
    // The base class returns false, so the event still reaches its object.
    return QObject::eventFilter(watched, event);
}

} // namespace Vonari
