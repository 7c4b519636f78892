import QtQuick
import QtQuick.Layouts

// A button of the setup window, in its own fixed colours.
Rectangle {
    id: button

    property string text
    property bool secondary: false
    readonly property alias pressed: touch.pressed
    readonly property color amber: Qt.rgba(0.85, 0.55, 0.15, 1)

    signal clicked

    Layout.fillWidth: true
    implicitHeight: 28
    radius: 6
    color: secondary ? (pressed ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
                     : Qt.rgba(amber.r, amber.g, amber.b, pressed ? 0.35 : 0.15)
    border.width: secondary ? 1 : 0.5
    border.color: secondary ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(amber.r, amber.g, amber.b, 0.1875)

    Behavior on color {
        ColorAnimation { duration: 120 }
    }

    VoLabel {
        objectName: "buttonLabel"
        anchors.centerIn: parent
        style: "h4"
        weight: Font.DemiBold
        color: button.secondary ? Qt.rgba(1, 1, 1, 0.5) : "#e8a020"
        content: button.text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
