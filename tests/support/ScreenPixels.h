#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdlib>

// Reading what reached the screen, and comparing its pixels with the colours meant.

namespace Vonari {

// The primary screen's pixels in the area, in screen coordinates.
inline QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How far a pixel is from a colour: the sum of the channels' differences.
inline int colourDistance(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
         + std::abs(qBlue(pixel) - colour.blue());
}

// The colour drawn when a colour with its alpha is laid over an opaque pixel.
inline QColor colourOver(const QColor& top, QRgb bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + qRed(bottom) / 255.0 * (1 - a)),
                            float(top.greenF() * a + qGreen(bottom) / 255.0 * (1 - a)),
                            float(top.blueF() * a + qBlue(bottom) / 255.0 * (1 - a)));
}

} // namespace Vonari
