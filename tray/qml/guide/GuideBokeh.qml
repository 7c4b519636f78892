import QtQuick
import Qt5Compat.GraphicalEffects
import "GuideCurve.js" as Curve

// Small warm discs out of focus around the arrow, each drifting a few pixels on a period of
// its own.
Item {
    id: bokeh

    property real draw: 0
    property real erase: 0

    // Centres as fractions of the layer's box, diameters in pixels, drift periods in ms.
    readonly property var discs: [
        { fx: 0.10, fy: 0.20, d: 14, period: 3100, tint: Qt.rgba(1, 0.7, 0.3, 0.5) },
        { fx: 0.22, fy: 0.62, d: 38, period: 4700, tint: Qt.rgba(1, 0.55, 0.2, 0.25) },
        { fx: 0.30, fy: 0.12, d: 6, period: 2200, tint: Qt.rgba(1, 0.85, 0.5, 0.8) },
        { fx: 0.38, fy: 0.80, d: 22, period: 3900, tint: Qt.rgba(1, 0.6, 0.25, 0.35) },
        { fx: 0.45, fy: 0.40, d: 4, period: 2600, tint: Qt.rgba(1, 0.9, 0.6, 0.9) },
        { fx: 0.52, fy: 0.70, d: 58, period: 5500, tint: Qt.rgba(1, 0.5, 0.15, 0.18) },
        { fx: 0.60, fy: 0.26, d: 10, period: 2900, tint: Qt.rgba(1, 0.75, 0.35, 0.6) },
        { fx: 0.66, fy: 0.52, d: 30, period: 4300, tint: Qt.rgba(1, 0.65, 0.3, 0.3) },
        { fx: 0.74, fy: 0.15, d: 18, period: 3500, tint: Qt.rgba(1, 0.8, 0.45, 0.45) },
        { fx: 0.80, fy: 0.88, d: 8, period: 2400, tint: Qt.rgba(1, 0.7, 0.4, 0.7) },
        { fx: 0.86, fy: 0.36, d: 46, period: 5100, tint: Qt.rgba(1, 0.55, 0.2, 0.2) },
        { fx: 0.92, fy: 0.60, d: 12, period: 3300, tint: Qt.rgba(1, 0.85, 0.55, 0.55) },
        { fx: 0.16, fy: 0.92, d: 26, period: 4000, tint: Qt.rgba(1, 0.6, 0.3, 0.3) }
    ]

    x: -100
    y: -60
    width: 250
    height: 240
    opacity: Curve.bokehOpacity(draw, erase)
    visible: opacity > 0

    Item {
        id: shapes
        anchors.fill: parent
        visible: false

        Repeater {
            model: bokeh.discs
            Rectangle {
                property real phase: 0
                width: modelData.d
                height: modelData.d
                radius: modelData.d / 2
                x: modelData.fx * bokeh.width - width / 2 + 4 * Math.sin(2 * Math.PI * phase)
                y: modelData.fy * bokeh.height - height / 2 + 3 * Math.cos(2 * Math.PI * phase)
                color: modelData.tint

                NumberAnimation on phase {
                    from: 0
                    to: 1
                    duration: modelData.period
                    loops: Animation.Infinite
                }
            }
        }
    }

    FastBlur {
        anchors.fill: parent
        source: shapes
        radius: 6
    }
}
