import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import "GuideCurve.js" as Curve

// Amber light along the drawn part of the arrow, blurred and seen only through a round spot
// around the point being drawn or erased.
GuidePadded {
    id: rim

    property real draw: 0
    property real erase: 0
    property real pulse: 0
    pad: 80
    readonly property var segment: Curve.trim(curve, erase, draw)
    readonly property var spot: Curve.pointAt(curve, Curve.activeParameter(draw, erase))
    readonly property real spotRadius: Curve.rimSpotRadius(draw, pulse)

    Shape {
        id: strokes
        anchors.fill: parent
        visible: false

        GuideStroke { segment: rim.segment; strokeWidth: 12 + 10 * rim.pulse; ink: Qt.rgba(1, 0.55, 0.1, 0.45) }
        GuideStroke { segment: rim.segment; strokeWidth: 7 + 6 * rim.pulse; ink: Qt.rgba(1, 0.66, 0.2, 0.7) }
        GuideStroke { segment: rim.segment; strokeWidth: 3 + 3 * rim.pulse; ink: Qt.rgba(1, 0.8, 0.4, 0.9) }
    }

    FastBlur {
        id: blurred
        anchors.fill: parent
        source: strokes
        radius: 12
        visible: false
    }

    RadialGradient {
        id: spotMask
        anchors.fill: parent
        visible: false
        horizontalOffset: rim.spot.x - width / 2
        verticalOffset: rim.spot.y - height / 2
        horizontalRadius: rim.spotRadius
        verticalRadius: rim.spotRadius
        gradient: Gradient {
            GradientStop { position: 0; color: "white" }
            GradientStop { position: 0.55; color: Qt.rgba(1, 1, 1, 0.6) }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    OpacityMask {
        anchors.fill: parent
        source: blurred
        maskSource: spotMask
    }
}
