#pragma once

#include "skin/Backdrop.h"
#include "skin/SkinDefs.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QEvent;
class QQmlEngine;

namespace Vonari {

// One design language resolved against the desktop and published to QML: light or dark, the
// user's high-contrast colours, the accent roles from the system accent, and the fills and text
// rendering that the window material in force allows. Rebuilt when the desktop changes (colour
// scheme, theme, taskbar setting, accent, material); a burst of triggers rebuilds once. The
// application's palette follows the winui App skin, an adopted window's QML palette the winui
// Shell skin. GUI thread only.
class Skin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY changed)
    Q_PROPERTY(QString material READ materialName NOTIFY changed)
    Q_PROPERTY(QColor windowFill READ windowFill NOTIFY changed)
    Q_PROPERTY(QColor surfaceFill READ surfaceFill NOTIFY changed)
    Q_PROPERTY(bool effects READ effects CONSTANT)
    Q_PROPERTY(int textRenderType READ textRenderType NOTIFY changed)
    Q_PROPERTY(QVariantMap color READ color NOTIFY changed)
    Q_PROPERTY(QVariantMap metric READ metric NOTIFY changed)
    Q_PROPERTY(QVariantMap type READ type NOTIFY changed)
    Q_PROPERTY(QVariantMap motion READ motion NOTIFY changed)
    Q_PROPERTY(QVariantMap glyph READ glyph CONSTANT)
    Q_PROPERTY(QVariantMap word READ word CONSTANT)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)

public:
    // Where `dark` comes from.
    enum Follow : int {
        App = 0,   // the applications' colour scheme
        Shell = 1, // the taskbar's light or dark setting
        Night = 2, // always dark
    };

    Skin(const SkinDefs::Definition& definition, Follow follow, QObject* parent = nullptr);
    ~Skin() override;

    QString name() const;
    QString title() const;
    QString family() const;
    bool dark() const { return m_dark; }
    bool highContrast() const { return m_highContrast; }
    QString materialName() const;
    QColor windowFill() const;
    QColor surfaceFill() const;
    bool effects() const;
    int textRenderType() const;
    QVariantMap color() const { return m_color; }
    QVariantMap metric() const { return m_metric; }
    QVariantMap type() const { return m_type; }
    QVariantMap motion() const { return m_motion; }
    QVariantMap glyph() const { return m_glyph; }
    QVariantMap word() const { return m_word; }
    QString iconFont() const;

    // Rich text has no alpha: a translucent colour is first laid over "surface".
    Q_INVOKABLE QString html(const QColor& color) const;
    // The outline's URL when the icon must be drawn from it, else empty.
    Q_INVOKABLE QString glyphSource(const QString& name, const QColor& tint) const;
    Q_INVOKABLE QString tintedImage(const QString& resource, const QColor& tint) const;

    void refresh();
    // Adopts a window: remembers it, pushes the palette and applies the material; a material
    // the system refused makes the skin rebuild on a solid surface. Nothing for an object that
    // is no window.
    void styleWindow(QObject* window);
    // Writes the palette into the window's QML palette: winui Shell skins only.
    void pushPalette(QObject* window) const;
    QPalette toPalette() const;
    QList<int> glyphCodePoints() const;

    static QColor systemAccent();
    // Pages draw no corner: the compositor draws framed windows' corners.
    static int cornerRadius() { return 0; }
    static Skin* appSkin();
    // The Shell skin, else the App skin.
    static Skin* shellSkin();
    // The last "--skin=" value when a definition has it, else the default (with a warning for
    // an unknown name).
    static QString chooseName(const QStringList& arguments);
    static QString help();
    // QML files of /qml/ are read from /qml/+NAME/ where a variant exists there.
    static void installFileSelector(QQmlEngine* engine, const QString& name);
    // The "skin" section of the start-up diagnostics.
    static void report(Skin* skin);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool desktopIsDark() const;
    void applyAccent(const QColor& accent);
    void applyHighContrast();
    void updateApplicationPalette() const;
    void pushPaletteToWindows();
    QColor role(const char* name) const;
    QColor overSurface(const QColor& colour) const;

    const SkinDefs::Definition* m_definition;
    Follow m_follow;
    Backdrop::Material m_material = Backdrop::Solid;
    bool m_dark = false;
    bool m_highContrast = false;
    bool m_built = false;
    Backdrop::Material m_lastMaterial = Backdrop::Solid;
    bool m_lastDark = false;
    bool m_lastHighContrast = false;
    QColor m_lastAccent;
    QList<QPointer<QObject>> m_windows;
    QVariantMap m_color;
    QVariantMap m_metric;
    QVariantMap m_type;
    QVariantMap m_motion;
    QVariantMap m_glyph;
    QVariantMap m_word;
};

} // namespace Vonari
