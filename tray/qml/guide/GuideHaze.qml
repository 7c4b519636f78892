import QtQuick
import Qt5Compat.GraphicalEffects
import "GuideCurve.js" as Curve

// Soft warm haze around the arrow: eight ellipses that grow as it is drawn, breathe and drift,
// blurred into one glow.
GuidePadded {
    id: haze

    property real draw: 0
    property real erase: 0
    pad: 140
    readonly property real scale: Curve.hazeScale(draw) * (1 + 0.08 * breath.value)
    property real drift: 0

    // Along the arrow (t), offset from it, and the ellipse's size before scaling.
    readonly property var ellipses: [
        { t: 0.05, dx: -18, dy: 10, w: 120, h: 80, tint: Qt.rgba(1, 0.45, 0.1, 0.20) },
        { t: 0.18, dx: 16, dy: -6, w: 90, h: 70, tint: Qt.rgba(1, 0.55, 0.15, 0.18) },
        { t: 0.32, dx: -24, dy: -4, w: 110, h: 90, tint: Qt.rgba(1, 0.5, 0.2, 0.16) },
        { t: 0.46, dx: 22, dy: 8, w: 80, h: 100, tint: Qt.rgba(1, 0.62, 0.2, 0.18) },
        { t: 0.60, dx: -10, dy: 14, w: 130, h: 70, tint: Qt.rgba(1, 0.42, 0.12, 0.15) },
        { t: 0.74, dx: 14, dy: -12, w: 100, h: 80, tint: Qt.rgba(1, 0.7, 0.3, 0.18) },
        { t: 0.88, dx: -16, dy: 4, w: 90, h: 110, tint: Qt.rgba(1, 0.6, 0.25, 0.20) },
        { t: 1.00, dx: 0, dy: -10, w: 140, h: 90, tint: Qt.rgba(1, 0.8, 0.4, 0.22) }
    ]

    opacity: Curve.hazeOpacity(draw, erase)
    visible: opacity > 0

    GuideBreath { id: breath; period: 3200 }

    NumberAnimation on drift {
        from: 0
        to: 1
        duration: 6500
        loops: Animation.Infinite
    }

    Item {
        id: shapes
        anchors.fill: parent
        visible: false

        Repeater {
            model: haze.ellipses
            Rectangle {
                readonly property var at: Curve.pointAt(haze.curve, modelData.t)
                readonly property real phase: 2 * Math.PI * (haze.drift + index / 8)
                width: modelData.w * haze.scale
                height: modelData.h * haze.scale
                radius: Math.min(width, height) / 2
                x: at.x + modelData.dx + 6 * Math.sin(phase) - width / 2
                y: at.y + modelData.dy + 4 * Math.cos(phase) - height / 2
                color: modelData.tint
            }
        }
    }

    FastBlur {
        anchors.fill: parent
        source: shapes
        radius: 32
    }
}
