import QtQuick

// An indeterminate progress band for work that may take a while: nothing for work shorter than
// `patience`, and once drawn at least one full sweep (`linger`), so it never flickers. Switched
// off in this build: it is never visible, so it takes no room and draws nothing, while its
// timing and its accessibility run as they would.
Item {
    id: bar

    property bool running
    property int patience: 400
    property int linger: 900
    property color fill: skin.color.accent
    property string a11yName: "Working"
    property string a11yId
    property bool drawn: false

    visible: false
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: running ? a11yName : ""
    Accessible.description: drawn ? "in progress" : ""
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    onRunningChanged: if (!running && !lingerTimer.running) drawn = false

    Timer {
        objectName: "patience"
        interval: bar.patience
        running: bar.running && !bar.drawn
        onTriggered: {
            bar.drawn = true
            lingerTimer.restart()
        }
    }

    Timer {
        id: lingerTimer
        objectName: "linger"
        interval: bar.linger
        onTriggered: if (!bar.running) bar.drawn = false
    }

    Item {
        anchors.fill: parent
        opacity: 0

        Rectangle {
            id: pill
            width: Math.round(bar.width / 3)
            height: parent.height
            radius: height / 2
            color: bar.fill
            x: -width

            // Left to right and off, then again from the left, never back.
            NumberAnimation on x {
                from: -pill.width
                to: bar.width
                duration: bar.linger
                easing.type: Easing.InOutQuad
                loops: Animation.Infinite
                running: bar.drawn && bar.visible
            }
        }
    }
}
