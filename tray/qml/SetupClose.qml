import QtQuick
import QtQuick.Shapes

// The setup window's close mark: a ring with a cross.
Item {
    id: close

    signal clicked

    implicitWidth: 30
    implicitHeight: 30
    opacity: touch.pressed ? 0.2 : 0.35

    Shape {
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: "white"
            strokeWidth: 1
            fillColor: "transparent"
            PathAngleArc {
                centerX: 15
                centerY: 15
                radiusX: 14.5
                radiusY: 14.5
                startAngle: 0
                sweepAngle: 360
            }
        }

        ShapePath {
            strokeColor: "white"
            strokeWidth: 1
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 12
            startY: 12
            PathLine { x: 18; y: 18 }
            PathMove { x: 18; y: 12 }
            PathLine { x: 12; y: 18 }
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: close.clicked()
    }
}
