import QtQuick
import QtQuick.Shapes

// One stroke along a segment of the arrow's cubic (four points, or null for nothing): an empty
// segment draws nothing rather than the dot a round cap would leave.
ShapePath {
    property var segment: null
    property color ink: "white"
    readonly property var at: segment !== null ? segment : [Qt.point(0, 0), Qt.point(0, 0),
                                                         Qt.point(0, 0), Qt.point(0, 0)]

    fillColor: "transparent"
    strokeColor: segment !== null ? ink : "transparent"
    capStyle: ShapePath.RoundCap
    joinStyle: ShapePath.RoundJoin
    startX: at[0].x
    startY: at[0].y

    PathCubic {
        control1X: at[1].x
        control1Y: at[1].y
        control2X: at[2].x
        control2Y: at[2].y
        x: at[3].x
        y: at[3].y
    }
}
