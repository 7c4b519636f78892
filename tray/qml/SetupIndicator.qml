import QtQuick

// A step's number disc: lit while the step is active, ticked once it is complete, breathing
// while it asks to be begun.
Rectangle {
    id: disc

    property int number
    property bool active: false
    property bool complete: false
    property bool pulse: false

    implicitWidth: 26
    implicitHeight: 26
    radius: 13
    color: active ? "#d4820a" : "transparent"
    border.width: active ? 0 : 1.5
    border.color: Qt.rgba(1, 1, 1, 0.2)

    Behavior on color {
        ColorAnimation { duration: 300 }
    }

    Text {
        objectName: "number"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: 0.4
        visible: !disc.complete
        text: disc.number
        font.family: "Optima"
        font.pixelSize: 15
        font.weight: Font.Medium
        color: disc.active ? "#0f0908" : Qt.rgba(1, 1, 1, 0.4)
    }

    SetupCheck {
        objectName: "tick"
        anchors.centerIn: parent
        visible: disc.complete
    }

    SequentialAnimation on opacity {
        running: disc.pulse
        loops: Animation.Infinite
        NumberAnimation { to: 0.55; duration: 900; easing.type: Easing.InOutSine }
        NumberAnimation { to: 1; duration: 900; easing.type: Easing.InOutSine }
    }

    onPulseChanged: if (!pulse)
                        settle.restart()

    NumberAnimation {
        id: settle
        target: disc
        property: "opacity"
        to: 1
        duration: 300
    }
}
