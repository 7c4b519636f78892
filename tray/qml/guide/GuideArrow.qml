import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import "GuideCurve.js" as Curve

// The arrow: white strokes along the drawn part of the cubic and the two fins, used as a mask
// over a warm vertical wash, wrapped in an orange glow. Placed in the guide's box, whose left
// edge is the base's x.
GuidePadded {
    id: arrow

    property real draw: 0
    property real erase: 0
    property real fin: 0
    pad: 24
    readonly property var segment: Curve.trim(curve, erase, draw)
    readonly property real breathe: breath.value

    GuideBreath { id: breath; period: 2400 }

    Shape {
        id: strokes
        anchors.fill: parent
        visible: false
        layer.enabled: true
        layer.samples: 4

        GuideStroke { segment: arrow.segment; strokeWidth: 15; ink: Qt.rgba(1, 1, 1, 0.05 + 0.02 * arrow.breathe) }
        GuideStroke { segment: arrow.segment; strokeWidth: 9; ink: Qt.rgba(1, 1, 1, 0.10 + 0.04 * arrow.breathe) }
        GuideStroke { segment: arrow.segment; strokeWidth: 3; ink: Qt.rgba(1, 1, 1, 1.0) }
        GuideStroke { segment: arrow.segment; strokeWidth: 1; ink: Qt.rgba(1, 1, 1, 0.6 + 0.1 * arrow.breathe) }
        GuideFin { curve: arrow.curve; side: 1; progress: arrow.fin }
        GuideFin { curve: arrow.curve; side: -1; progress: arrow.fin }
    }

    Rectangle {
        id: wash
        anchors.fill: parent
        visible: false
        gradient: Gradient {
            GradientStop { position: 0; color: "#ffee66" }
            GradientStop { position: 0.35; color: "#ffcc44" }
            GradientStop { position: 1; color: "#ff8800" }
        }
    }

    Glow {
        anchors.fill: lit
        source: lit
        radius: 10
        samples: 21
        spread: 0.25
        color: "#ff8800"
    }

    OpacityMask {
        id: lit
        anchors.fill: parent
        source: wash
        maskSource: strokes
    }
}
