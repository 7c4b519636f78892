/*
 * Helpers for the skin tests: colour lookups by role name, and a watcher that counts notifications
 * so a test can compare them with a fixed number.
 */
#pragma once

#include "skin/Skin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QMap>

namespace Vonari {

// An accent palette record's seven colours, from the lightest to the darkest.
inline const QList<QColor> kBlueAccentShades = {
    QColor(0xA6, 0xD8, 0xFF), QColor(0x76, 0xB9, 0xED), QColor(0x42, 0x9C, 0xE3),
    QColor(0x00, 0x78, 0xD4), QColor(0x00, 0x5A, 0x9E), QColor(0x00, 0x42, 0x75),
    QColor(0x00, 0x26, 0x42)};

// A role the skin lacks gives an invalid QColor, so a misspelt name shows only in the comparison.
inline QColor colourOf(const Skin& skin, const char* role)
{
    return skin.color().value(QString::fromLatin1(role)).value<QColor>();
}

inline QColor definitionColour(const QMap<QString, QColor>& map, const char* role)
{
    return map.value(QString::fromLatin1(role));
}

// Counts a skin's changed() and the application palette's changes.
class SkinWatch : public QObject
{
public:
    explicit SkinWatch(Skin& skin)
    {
        connect(&skin, &Skin::changed, this, [this] { ++changes; });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application sees other objects' events too; checking the receiver keeps
        // one palette change from counting several times.
        if (event->type() == QEvent::ApplicationPaletteChange
            && watched == QCoreApplication::instance())
            ++paletteChanges;
        // False lets the event go on to its receiver.
        return false;
    }

    int changes = 0;
    int paletteChanges = 0;
};

} // namespace Vonari
