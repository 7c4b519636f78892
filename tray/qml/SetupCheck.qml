import QtQuick
import QtQuick.Shapes

// The tick that takes a finished step's number's place.
Shape {
    implicitWidth: 13
    implicitHeight: 13
    antialiasing: true

    ShapePath {
        strokeColor: "#0f0908"
        strokeWidth: 1.5
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: 2
        startY: 6.5
        PathLine { x: 5; y: 10 }
        PathLine { x: 11; y: 3 }
    }
}
