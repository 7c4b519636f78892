import QtQuick
import QtQuick.Controls.Fusion
import QtQuick.Layouts

// A see-through overlay at the top-left of the screen: the recorded display events with their
// screens, the display requests' last stages and the virtual screen. It never takes the focus,
// so it can stay up while the user works with the displays it shows.
Window {
    id: window

    readonly property string counter: debugStore.eventCount === 0
        ? "0/0" : (debugStore.eventIndex + 1) + "/" + debugStore.eventCount

    // The areas that take clicks, in window coordinates: the action row, then each Cap button.
    function clickableRects() {
        const items = [actionRow]
        for (let i = 0; i < screenGroups.count; ++i) {
            const group = screenGroups.itemAt(i)
            if (group !== null)
                items.push(group.capButton)
        }
        return items.map(item => {
            const at = item.mapToItem(null, 0, 0)
            return { x: at.x, y: at.y, w: item.width, h: item.height }
        })
    }

    x: 0
    y: -1
    width: 900
    height: 440
    color: "#83000000"
    flags: Qt.CustomizeWindowHint | Qt.BypassWindowManagerHint | Qt.ToolTip | Qt.FramelessWindowHint
        | Qt.NoDropShadowWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    visible: backend.debugShow

    Component.onCompleted: backend.styleDebug(window)

    Connections {
        target: debugStore
        function onChanged() { window.requestUpdate() }
    }

    FontLoader {
        id: xDragon
        source: "qrc:/dragon_code.ttf"
    }

    Timer {
        objectName: "clickableRects"
        interval: 250
        repeat: true
        running: true
        onTriggered: backend.setDebugClickableRects(window.clickableRects())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: actionRow
            objectName: "actionRow"
            Layout.fillWidth: true
            implicitHeight: actions.implicitHeight
            gradient: Gradient {
                GradientStop { position: 0; color: "#ff000000" }
                GradientStop { position: 1; color: "#00000000" }
            }

            RowLayout {
                id: actions
                anchors.fill: parent
                spacing: 0

                VoButton {
                    objectName: "back"
                    Layout.preferredWidth: 64
                    text: "Back"
                    enabled: debugStore.eventIndex > 0
                    onClicked: debugStore.stepBack()
                }
                VoButton {
                    objectName: "fwd"
                    Layout.preferredWidth: 64
                    text: "Fwd"
                    enabled: debugStore.eventIndex < debugStore.eventCount - 1
                    onClicked: debugStore.stepFwd()
                }
                VoButton {
                    objectName: "live"
                    Layout.preferredWidth: 64
                    text: "Live"
                    enabled: !debugStore.latestMode
                    onClicked: debugStore.goLatest()
                }
                VoButton {
                    objectName: "copy"
                    Layout.preferredWidth: 64
                    text: "Copy"
                    onClicked: debugStore.copyEvent()
                }
                VoLine {
                    objectName: "timestamp"
                    Layout.leftMargin: 20
                    Layout.fillWidth: false
                    content: debugStore.timestamp
                }
                VoLine {
                    objectName: "sourceFn"
                    Layout.leftMargin: 20
                    content: debugStore.sourceFn
                }
                VoLine {
                    objectName: "counter"
                    Layout.rightMargin: 10
                    Layout.fillWidth: false
                    content: window.counter
                }
            }
        }

        // A layout grows no taller than its items unless told, and the room it leaves would be
        // shared out around the action row.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: Number.POSITIVE_INFINITY
            spacing: 0

            VoGroup {
                objectName: "screens"
                Layout.alignment: Qt.AlignTop
                spacing: 0

                VoLine { content: "screens" }
                Repeater {
                    id: screenGroups
                    model: debugStore.allScreenLines

                    ColumnLayout {
                        id: group

                        required property var modelData
                        required property int index
                        property alias capButton: cap

                        Layout.fillWidth: true
                        spacing: 0

                        Repeater {
                            model: group.modelData
                            VoLine {
                                required property string modelData
                                content: modelData
                            }
                        }
                        VoButton {
                            id: cap
                            objectName: "cap" + group.index
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 20
                            text: "Cap"
                            onClicked: {
                                const ids = debugStore.screenIDs
                                if (group.index < ids.length)
                                    debugStore.requestCapture(ids[group.index])
                            }
                        }
                    }
                }
            }

            VoGroup {
                objectName: "transitions"
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Layout.preferredWidth: 360
                visible: debugStore.displayTraceLines.length > 0

                VoLine { content: "display transitions" }
                Repeater {
                    model: debugStore.displayTraceLines
                    VoLine {
                        required property string modelData
                        content: modelData
                    }
                }
            }

            VoGroup {
                objectName: "virtual"
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Layout.preferredWidth: 200
                Layout.fillWidth: false
                visible: debugStore.curVScreenLines.length > 0

                VoLine { content: "virtual" }
                Repeater {
                    model: debugStore.curVScreenLines
                    VoLine {
                        required property string modelData
                        content: modelData
                    }
                }
            }
        }
    }
}
