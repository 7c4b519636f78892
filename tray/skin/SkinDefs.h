#pragma once

#include "skin/Backdrop.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Vonari {

// The two design languages the tray draws in, as data: every size, colour, font, duration,
// icon and platform word a window or component uses is looked up here by name. Built once, in
// code, and never changed afterwards.
namespace SkinDefs {

struct Definition
{
    QString name;  // "mac" or "winui": what --skin= and the QML file selector name
    QString title; // "macOS" or "Windows 11"
    int family = 0; // 0 the macOS-like family, 1 the Windows 11 family
    QString controlsStyle; // Qt Quick Controls style to set at start-up, when not empty
    Backdrop::Material material = Backdrop::Solid;
    bool followsScheme = false; // without it the language is always drawn dark
    QStringList iconFonts;      // most preferred first
    QMap<QString, QColor> dark;
    QMap<QString, QColor> light;
    QMap<QString, int> metric; // logical pixels; 0 means the language has no such thing
    QMap<QString, QFont> type;
    QMap<QString, int> motion; // milliseconds
    QMap<QString, QString> glyph; // a picture URL (mac) or one icon-font character (winui)
    QMap<QString, QString> word;
};

// Each built on its first call; the same record ever after.
const Definition& mac();
const Definition& winui();

// The definition of that exact (case-sensitive) name, or null.
const Definition* find(const QString& name);
QStringList names();
QString defaultName();

// #RRGGBB or #AARRGGBB, alpha first.
QColor fromHex(const char* text);
// The letter spacing, in pixels, is set only when it is not 0.
QFont font(const QStringList& families, int pixelSize, int weight, double letterSpacing);
QColor blackAlpha(double alpha);
QColor whiteAlpha(double alpha);

} // namespace SkinDefs
} // namespace Vonari
