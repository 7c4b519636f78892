import QtQuick
import QtQuick.Shapes

// The mark that setup is done.
Column {
    id: mark

    property bool show: false

    spacing: 4
    opacity: show ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation { duration: 500 }
    }

    Shape {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 36
        height: 36
        antialiasing: true

        ShapePath {
            strokeColor: "#d4820a"
            strokeWidth: 2
            fillColor: "transparent"
            PathAngleArc {
                centerX: 18
                centerY: 18
                radiusX: 15
                radiusY: 15
                startAngle: 0
                sweepAngle: 360
            }
        }

        ShapePath {
            strokeColor: "#d4820a"
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 11
            startY: 18
            PathLine { x: 16; y: 24 }
            PathLine { x: 26; y: 12 }
        }
    }

    VoLabel {
        anchors.horizontalCenter: parent.horizontalCenter
        style: "h2"
        opacity: 0.9
        content: "Setup Complete"
    }
}
