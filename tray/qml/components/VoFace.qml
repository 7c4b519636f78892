import QtQuick

// The face of a control, with its focus rings outside it.
Item {
    id: face

    property real radius: skin.metric.buttonRadius
    property color fill: "transparent"
    property bool accented
    property bool stroked: true
    property bool elevated
    property bool focused

    Rectangle {
        anchors.fill: parent
        radius: face.radius
        color: face.fill
        border.width: face.stroked ? skin.metric.tileBorderWidth : 0
        border.color: face.accented ? skin.color.accentBorder : skin.color.controlBorder

        Behavior on color {
            ColorAnimation { duration: skin.motion.durationFast }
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
