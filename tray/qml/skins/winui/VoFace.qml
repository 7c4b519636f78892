import QtQuick
import QtQuick.Shapes

// The face of a control lit from one edge: its fill, a 1 px ring whose colour runs from the lit
// edge's near colour to the far colour over 3 px, and the focus rings outside it.
Item {
    id: face

    property real radius: skin.metric.buttonRadius
    property color fill: "transparent"
    property bool accented
    property bool stroked: true
    property bool elevated
    property bool focused
    readonly property bool fromTop: !accented && skin.dark
    readonly property color near: accented ? skin.color.accentBorderStrong : skin.color.controlBorderStrong
    readonly property color far: accented ? skin.color.accentBorder : skin.color.controlBorder
    readonly property color flat: accented ? "transparent" : skin.color.controlBorder

    // An accent fill reaches the outer edge, under its border.
    Rectangle {
        readonly property int inset: face.stroked && !face.accented ? 1 : 0

        anchors.fill: parent
        anchors.margins: inset
        radius: Math.max(0, face.radius - inset)
        color: face.fill

        Behavior on color {
            ColorAnimation { duration: skin.motion.durationFast }
        }
    }

    // Qt 6.4's shapes have no curve renderer: the triangulated ring is smoothed by multisampling
    // its layer.
    Shape {
        id: ring

        readonly property real w: face.width
        readonly property real h: face.height
        readonly property real r: Math.min(face.radius, w / 2, h / 2)
        readonly property real ri: Math.max(0, r - 1)

        visible: face.stroked && w > 2 && h > 2
        anchors.fill: parent
        layer.enabled: visible
        layer.samples: 4
        antialiasing: true

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillRule: ShapePath.OddEvenFill
            fillGradient: LinearGradient {
                x1: 0
                x2: 0
                y1: face.fromTop ? 0 : Math.max(0, ring.h - 3)
                y2: face.fromTop ? 3 : ring.h
                GradientStop {
                    position: 0
                    color: !face.elevated ? face.flat : face.fromTop ? face.near : face.far
                }
                GradientStop {
                    position: face.fromTop ? 0.3333 : 0.6667
                    color: !face.elevated ? face.flat : face.near
                }
                GradientStop {
                    position: 1
                    color: !face.elevated ? face.flat : face.fromTop ? face.far : face.near
                }
            }

            // The outline, then the same outline 1 px inside: the even-odd rule fills between.
            startX: ring.r
            startY: 0
            PathLine { x: ring.w - ring.r; y: 0 }
            PathArc { x: ring.w; y: ring.r; radiusX: ring.r; radiusY: ring.r }
            PathLine { x: ring.w; y: ring.h - ring.r }
            PathArc { x: ring.w - ring.r; y: ring.h; radiusX: ring.r; radiusY: ring.r }
            PathLine { x: ring.r; y: ring.h }
            PathArc { x: 0; y: ring.h - ring.r; radiusX: ring.r; radiusY: ring.r }
            PathLine { x: 0; y: ring.r }
            PathArc { x: ring.r; y: 0; radiusX: ring.r; radiusY: ring.r }

            PathMove { x: 1 + ring.ri; y: 1 }
            PathLine { x: ring.w - 1 - ring.ri; y: 1 }
            PathArc { x: ring.w - 1; y: 1 + ring.ri; radiusX: ring.ri; radiusY: ring.ri }
            PathLine { x: ring.w - 1; y: ring.h - 1 - ring.ri }
            PathArc { x: ring.w - 1 - ring.ri; y: ring.h - 1; radiusX: ring.ri; radiusY: ring.ri }
            PathLine { x: 1 + ring.ri; y: ring.h - 1 }
            PathArc { x: 1; y: ring.h - 1 - ring.ri; radiusX: ring.ri; radiusY: ring.ri }
            PathLine { x: 1; y: 1 + ring.ri }
            PathArc { x: 1 + ring.ri; y: 1; radiusX: ring.ri; radiusY: ring.ri }
        }
    }

    Rectangle {
        visible: face.focused
        anchors.fill: parent
        anchors.margins: -3
        radius: face.radius + 3
        color: "transparent"
        border.width: 2
        border.color: skin.color.focusOuter
    }

    Rectangle {
        visible: face.focused
        anchors.fill: parent
        anchors.margins: -1
        radius: face.radius + 1
        color: "transparent"
        border.width: 1
        border.color: skin.color.focusInner
    }
}
