import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The preferences sheet of the macOS design: two columns of check boxes over a bottom bar with
// the port. It edits a copy of the settings, which only Apply hands back; the labels are the
// system's plain controls in the system palette.
Window {
    id: window

    // Leaves the fields, so that a half-typed port is not what the keyboard still edits.
    function dropFocus() {
        sheet.forceActiveFocus()
    }

    function dismiss() {
        dropFocus()
        backend.advShow = false
    }

    width: 710
    height: sheet.implicitHeight
    visible: false
    // See-through only over a material the desktop draws behind it. Without one (no compositor,
    // or the material was refused) whatever lies below would show through the labels, so the
    // sheet stands on the system palette's own window colour, as its labels do.
    color: skin.windowFill.a === 0 && skin.material !== "solid" ? "transparent"
                                                               : contentItem.palette.window
    title: "Advanced"

    // Styled before it first shows; from then on visible while the controller says so.
    Component.onCompleted: {
        backend.styleAdv(window)
        visible = Qt.binding(() => backend.advShow)
    }

    onVisibleChanged: {
        if (!visible)
            return
        backend.refreshLaunchAtLogin()
        advanced.snapshot()
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
        backend.showAdv(window)
        backend.centerAdv(window)
        raise()
    }

    // A close from the system is a Cancel.
    onClosing: (close) => {
        close.accepted = false
        window.dismiss()
    }

    AdvancedModel {
        id: advanced
    }

    // The login item can be switched off elsewhere while the window is open.
    Timer {
        interval: 1500
        repeat: true
        running: window.visible && backend.launchAtLoginSupported
        onTriggered: backend.refreshLaunchAtLogin()
    }

    // A box on one of the copy's switches; an inverted one is checked while the switch is off.
    component ModelBox: CheckBox {
        property string setting
        property bool inverted

        checked: advanced[setting] !== inverted
        onClicked: {
            advanced[setting] = checked !== inverted
            checked = Qt.binding(() => advanced[setting] !== inverted)
        }
    }

    component Note: Label {
        font.pixelSize: 11
        opacity: 0.6
        wrapMode: Text.WordWrap
    }

    component Heading: Label {
        font.bold: true
    }

    MouseArea {
        anchors.fill: parent
        onClicked: window.dropFocus()
    }

    ColumnLayout {
        id: sheet
        objectName: "sheet"
        width: window.width
        spacing: 0
        focus: true

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 47
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 20

            Label {
                Layout.fillWidth: true
                text: "Advanced"
                font.pixelSize: 24
                font.bold: true
            }

            Image {
                objectName: "wordmark"
                Layout.preferredWidth: 267
                Layout.preferredHeight: 30
                sourceSize: Qt.size(267, 30)
                source: "qrc:/ic_title.png"
                opacity: 0.75
            }
        }

        Note {
            objectName: "warning"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: backend.clients > 0
            text: advanced.warning
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 15
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 0

                Heading { text: "General" }

                // Applied at once, then showing the system's answer.
                CheckBox {
                    objectName: "launchAtLogin"
                    visible: backend.launchAtLoginSupported
                    text: "Open Brevane Link at login"
                    checked: backend.launchAtLogin
                    onClicked: {
                        backend.setLaunchAtLogin(checked)
                        checked = Qt.binding(() => backend.launchAtLogin)
                    }
                }

                ColumnLayout {
                    Layout.leftMargin: 20
                    visible: backend.launchAtLoginSupported && backend.launchAtLoginNeedsApproval
                    spacing: 0

                    Note { text: "Waiting for permission to run in the background." }

                    VoButton {
                        content: "Open Settings"
                        font.pixelSize: 11
                        onClicked: backend.openLoginItemSettings()
                    }
                }

                CheckBox {
                    objectName: "rememberIconPos"
                    text: "Remember Mac menu bar button position"
                    checked: backend.rememberIconPos
                    onClicked: {
                        backend.setRememberIconPos(checked)
                        checked = Qt.binding(() => backend.rememberIconPos)
                    }
                }

                ModelBox { text: "Non-changing cursor appearance"; setting: "crosshair" }
                ModelBox { text: "Use Apple scaling algorithm"; setting: "appleScale" }
                ModelBox { text: "Use experimental video codec"; setting: "videoCodec" }

                Heading { text: "Developer" }
                Note { text: "These settings are intended for development use only." }

                ModelBox {
                    objectName: "compatibilityMode"
                    text: "Debug using external VNC client"
                    setting: "compatibilityMode"
                }
                ModelBox { text: "Render cursor on server"; setting: "serverSideCursor" }
                ModelBox { text: "Disable cursor shadow"; setting: "forceRichCursor" }
                ModelBox {
                    visible: advanced.compatibilityMode
                    text: "Disable smart compression"
                    setting: "trellJPG"
                    inverted: true
                }

                RowLayout {
                    visible: advanced.compatibilityMode
                    spacing: 15

                    Repeater {
                        model: ["Color", "Grayscale", "Red"]

                        RadioButton {
                            required property string modelData
                            required property int index

                            text: modelData
                            checked: advanced.colorMode === index
                            onClicked: {
                                advanced.chooseColorMode(index)
                                checked = Qt.binding(() => advanced.colorMode === index)
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "client"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                visible: advanced.compatibilityMode
                spacing: 0

                Repeater {
                    model: [
                        { part: "Keyboard", boxes: [["Swap Command and Option", "swapModifiers"],
                                                    ["Clipboard synchronization", "clipboard"],
                                                    ["Sticky keys", "stickyKeys"]] },
                        { part: "Mouse", boxes: [["Reverse horizontal scrolling", "scrollInvertX"],
                                                 ["Reverse vertical scrolling", "scrollInvertY"],
                                                 ["Precision scrolling", "fineScrolling"]] }
                    ]

                    ColumnLayout {
                        id: part

                        required property var modelData

                        spacing: 0

                        Row {
                            Heading { text: "Client"; opacity: 0.5 }
                            Heading { text: "/"; opacity: 0.5 }
                            Heading { text: part.modelData.part }
                        }

                        Repeater {
                            model: part.modelData.boxes

                            ModelBox {
                                required property var modelData

                                text: modelData[0]
                                setting: modelData[1]
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 30
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 20

            Item { Layout.fillWidth: true }

            Heading { text: "Port"; opacity: 0.5 }

            TextField {
                objectName: "port"
                Layout.preferredWidth: 60
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator { bottom: 1; top: 65535 }
                text: advanced.port
                Accessible.name: "Port"
                onTextEdited: advanced.takePortText(text)
            }

            VoButton {
                objectName: "cancel"
                Layout.preferredWidth: 86
                content: "Cancel"
                onClicked: window.dismiss()
            }

            VoButton {
                objectName: "apply"
                Layout.preferredWidth: 86
                content: "Apply"
                onClicked: {
                    window.dismiss()
                    advanced.apply()
                }
            }
        }
    }
}
