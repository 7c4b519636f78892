#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QSize>
#include <QString>
#include <QStringList>

class QQmlEngine;

namespace Vonari {

// Decides per icon whether the system's icon font or the program's own outline draws it, and
// serves outlines and pictures, tinted, to QML through the image provider "glyph". The mode, the
// font override and the caches are process-wide and used on the GUI thread only; the provider
// touches none of them.
class Glyphs
{
public:
    enum Mode : int { Auto = 0, Font = 1, Traced = 2 };

    // Applies the value of "--icons=": once, before any skin exists.
    static void setMode(const QString& which);
    static Mode mode();
    static QStringList iconFontOverride();

    // Creates the image provider and adds it to the engine under "glyph".
    static void install(QQmlEngine* engine);

    // The URL of the icon's outline when the outline must draw it, else empty.
    static QString tracedSource(const QStringList& families, int codePoint, const QColor& tint);
    static QString tintedSource(const QString& resource, const QColor& tint);
    // One line describing the icon situation, for the skin report.
    static QString inventory(const QStringList& families, const QList<int>& codePoints);
    // The first family that draws the code point, or empty. The first answer for a code point
    // stands, whatever families a later call names.
    static QString fontFor(const QStringList& families, int codePoint);
    // The installed font of that family; invalid when the system would substitute another.
    static QRawFont rawFont(const QString& family);
    static QString hex(int codePoint);
    static QImage loadPicture(const QString& name, const QString& tint, QSize* size,
                              const QSize& requestedSize);
    static QString help();
};

} // namespace Vonari
