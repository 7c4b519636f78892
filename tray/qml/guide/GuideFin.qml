import QtQuick
import QtQuick.Shapes
import "GuideCurve.js" as Curve

// One fin of the arrow's head: a short stroke from the tip, as long as its progress allows.
ShapePath {
    property var curve
    property int side: 1
    property real progress: 0
    readonly property var end: Curve.finEnd(curve, side, progress)

    fillColor: "transparent"
    strokeColor: progress > 0 ? "white" : "transparent"
    strokeWidth: 3
    capStyle: ShapePath.RoundCap
    startX: curve[3].x
    startY: curve[3].y

    PathLine { x: end.x; y: end.y }
}
