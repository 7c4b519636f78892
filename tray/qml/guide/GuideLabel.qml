import QtQuick
import Qt5Compat.GraphicalEffects

// "Click" (brand mark) "for settings.", slanted, rising under the arrow's base with a white glow
// and two black shadows that keep it legible on any desktop.
Item {
    id: label

    property real pace: 1
    property real rise: 17
    property real shown: 0
    property real glow: 0
    readonly property int pad: 24

    function start() {
        run.start()
    }

    x: -width / 2
    y: 105 + rise - pad
    width: row.implicitWidth + 2 * pad
    height: row.implicitHeight + 2 * pad
    rotation: 5.5

    Item {
        id: content
        anchors.fill: parent
        visible: false

        Row {
            id: row
            x: label.pad
            y: label.pad
            spacing: 7

            VoLabel { style: "h1"; content: "Click"; color: "white" }
            Image {
                source: "qrc:/ic_brand.png"
                width: 19
                height: 19
                sourceSize: Qt.size(19, 19)
                anchors.verticalCenter: parent.verticalCenter
            }
            VoLabel { style: "h1"; content: "for settings."; color: "white" }
        }
    }

    Glow {
        anchors.fill: content
        source: content
        color: "white"
        radius: 4 + 12 * label.glow
        samples: 33
        spread: 0.3
        opacity: label.glow
        visible: label.glow > 0
    }

    DropShadow {
        anchors.fill: content
        source: content
        color: Qt.rgba(0, 0, 0, 0.55)
        radius: 10
        samples: 21
        opacity: label.shown
    }

    DropShadow {
        anchors.fill: content
        source: content
        color: Qt.rgba(0, 0, 0, 0.9)
        radius: 2
        samples: 5
        verticalOffset: 1
        opacity: label.shown
    }

    ShaderEffectSource {
        anchors.fill: content
        sourceItem: content
        opacity: 0.95 * label.shown
    }

    ParallelAnimation {
        id: run
        SequentialAnimation {
            PauseAnimation { duration: 150 * label.pace }
            NumberAnimation { target: label; property: "glow"; to: 1; duration: 550 * label.pace; easing.type: Easing.InCubic }
            NumberAnimation { target: label; property: "glow"; to: 0.1; duration: 1000 * label.pace; easing.type: Easing.OutCubic }
            NumberAnimation { target: label; property: "glow"; to: 0; duration: 1850 * label.pace; easing.type: Easing.OutCubic }
        }
        SequentialAnimation {
            PauseAnimation { duration: 250 * label.pace }
            ParallelAnimation {
                NumberAnimation { target: label; property: "rise"; from: 17; to: 0; duration: 1000 * label.pace; easing.type: Easing.OutCubic }
                NumberAnimation { target: label; property: "shown"; from: 0; to: 1; duration: 1000 * label.pace; easing.type: Easing.OutCubic }
            }
        }
        SequentialAnimation {
            PauseAnimation { duration: 5150 * label.pace }
            NumberAnimation { target: label; property: "shown"; to: 0; duration: 500 * label.pace; easing.type: Easing.OutCubic }
        }
    }
}
