import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import ".."

// The settings page of the Windows 11 design: one scrolling column of cards over a footer. It
// edits a copy of the settings, which only Apply hands back.
Window {
    id: window

    // The room is measured on every open: the text size, the setting most often changed here,
    // changes the display's scaling and with it the room.
    function open() {
        backend.refreshLaunchAtLogin()
        advanced.snapshot()
        placer.measure()
        visible = true
        comeForward()
    }

    function comeForward() {
        backend.showAdv(window)
        raise()
    }

    function dismiss() {
        backend.advShow = false
    }

    visible: false
    title: skin.word.advanced

    // The window services give the window a background of their own, so the skin's fill is
    // bound after them; and the frame measured is the one the flags ask for.
    Component.onCompleted: {
        backend.styleAdv(window)
        color = Qt.binding(() => skin.windowFill)
        placer.window = window
        if (backend.advShow)
            open()
        else
            placer.measure()
    }

    // A close from the system is a Cancel.
    onClosing: (close) => {
        close.accepted = false
        window.dismiss()
    }

    // Asked for again while open (the menu's settings button), the window only comes forward:
    // opening again would take a new copy over the unapplied edits and place it afresh.
    Connections {
        target: backend
        function onAdvShowChanged() {
            if (!backend.advShow)
                window.visible = false
            else if (window.visible)
                window.comeForward()
            else
                window.open()
        }
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: window.dismiss()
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

    // The page scrolls rather than outgrow the room, and keeps to the 4-pixel grid.
    VoRoom {
        id: placer
        objectName: "room"
        edge: skin.metric.sheetEdge
        wantWidth: skin.metric.sheetWidth
        leastWidth: skin.metric.sheetWidth
        wantHeight: 4 * Math.floor(Math.min(page.implicitHeight, room.height) / 4)
    }

    component ModelSwitch: VoSwitch {
        property string setting
        property bool inverted

        on: advanced[setting] !== inverted
        onRequested: (want) => advanced[setting] = want !== inverted
    }

    Rectangle {
        anchors.fill: parent
        visible: color.a > 0
        color: skin.surfaceFill
        radius: skin.metric.surfaceRadius
    }

    ColumnLayout {
        id: page
        objectName: "page"
        anchors.fill: parent
        spacing: 0

        VoCaption {
            Layout.fillWidth: true
            window: window
            title: skin.word.advanced
            glyph: "settings"
            a11yId: "adv.caption"
            onClosed: window.dismiss()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: skin.metric.sheetPad
            Layout.leftMargin: skin.metric.sheetPad
            Layout.rightMargin: skin.metric.sheetPad
            spacing: skin.metric.sectionBelow

            RowLayout {
                Layout.fillWidth: true
                spacing: skin.metric.sheetPad

                VoLabel {
                    id: heading
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    style: "title"
                    content: skin.word.advanced
                }

                // Hung by its baseline, row 25 of the picture, on the heading's.
                Item {
                    objectName: "wordmark"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Math.round(heading.baselineOffset) - 25
                    implicitWidth: mark.implicitWidth
                    implicitHeight: mark.implicitHeight
                    opacity: 0.75

                    Image {
                        id: mark
                        visible: !skin.effects
                        source: skin.effects ? "qrc:/ic_title.png"
                                             : skin.tintedImage("ic_title", skin.color.text)
                    }

                    ColorOverlay {
                        anchors.fill: mark
                        visible: skin.effects
                        source: mark
                        color: skin.color.text
                    }
                }
            }

            VoWrap {
                objectName: "warning"
                visible: backend.clients > 0
                style: "caption"
                role: "textSecondary"
                content: advanced.warning
            }
        }

        ScrollView {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: skin.metric.sectionAbove
            clip: true
            contentWidth: availableWidth
            contentHeight: cards.implicitHeight

            ColumnLayout {
                id: cards
                width: scroller.availableWidth
                spacing: 0

                VoSection {
                    visible: backend.launchAtLoginSupported
                    inset: skin.metric.sheetPad
                    title: "Startup"

                    VoRow {
                        title: "Launch Brevane Link at sign in"
                        desc: advanced.compatibilityMode
                              ? "Allow clients to connect as soon as you sign in to Windows."
                              : "Allow your KV-4 to connect as soon as you sign in to Windows."
                        glyph: "startup"
                        a11yId: "adv.launchAtLogin"

                        VoSwitch {
                            on: backend.launchAtLogin
                            onRequested: (want) => backend.setLaunchAtLogin(want)
                        }
                    }

                    VoRow {
                        visible: backend.launchAtLoginNeedsApproval
                        title: "Waiting for permission to run in the background"
                        desc: "Windows needs to approve this app before it can start with your session."
                        glyph: "warning"

                        VoButton {
                            content: "Open Settings"
                            onClicked: backend.openLoginItemSettings()
                        }
                    }
                }

                VoSection {
                    inset: skin.metric.sheetPad
                    title: "Screen"

                    VoRow {
                        title: "Non-changing mouse pointer appearance"
                        desc: "Reduce motion with one consistent pointer shape instead of matching this PC."
                        glyph: "cursor"
                        a11yId: "adv.crosshair"

                        ModelSwitch { setting: "crosshair" }
                    }

                    VoRow {
                        title: "Show mouse pointer shadow"
                        desc: "Send your pointer's drop shadow to the client."
                        glyph: "cursor"
                        a11yId: "adv.cursorShadow"

                        ModelSwitch { setting: "forceRichCursor"; inverted: true }
                    }

                    VoRow {
                        title: "Alternate maximum text size display mode"
                        desc: "Use an alternative Windows resolution mode when 200% zoom is selected, which prevents content near screen edges from being clipped, at the cost of graphics appearing more pixelated."
                        glyph: "display"
                        wrap: true
                        a11yId: "adv.altBigText"

                        ModelSwitch { setting: "altBigText"; a11yId: "adv.altBigText.switch" }
                    }
                }

                VoSection {
                    inset: skin.metric.sheetPad
                    title: "Developer"
                    sub: "These settings are intended for development use only."

                    VoRow {
                        title: "Port"
                        desc: "The port clients connect to. Changing it restarts screen sharing."
                        glyph: "network"
                        a11yId: "adv.port"

                        TextField {
                            property string a11yId: "adv.port"

                            objectName: "port"
                            horizontalAlignment: TextInput.AlignHCenter
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: IntValidator { bottom: 1; top: 65535 }
                            text: advanced.port
                            Accessible.name: "Port"
                            onTextEdited: advanced.takePortText(text)
                        }
                    }

                    VoRow {
                        title: "Render the cursor on this PC"
                        desc: "Draw the pointer into the picture rather than sending it separately."
                        glyph: "display"
                        a11yId: "adv.serverSideCursor"

                        ModelSwitch { setting: "serverSideCursor" }
                    }

                    VoRow {
                        title: "Debug using external clients"
                        desc: "Accept connections from VNC-compatible clients instead of Brevane products."
                        glyph: "diagnostic"
                        a11yId: "adv.compatibilityMode"

                        ModelSwitch { setting: "compatibilityMode" }
                    }

                    VoRow {
                        visible: advanced.compatibilityMode
                        title: "Smart compression"
                        desc: "Maximizes clarity when bandwidth allows."
                        glyph: "speed"
                        wrap: true
                        a11yId: "adv.trellJpg"

                        ModelSwitch { setting: "trellJPG" }
                    }

                    VoRow {
                        visible: advanced.compatibilityMode
                        title: "Color"
                        desc: "How color is sent to external clients."
                        glyph: "color"

                        ComboBox {
                            objectName: "colorMode"
                            Layout.preferredWidth: 160
                            model: ["Color", "Grayscale", "Red"]
                            currentIndex: advanced.colorMode
                            onActivated: (index) => {
                                advanced.chooseColorMode(index)
                                currentIndex = Qt.binding(() => advanced.colorMode)
                            }
                        }
                    }
                }

                VoSection {
                    visible: advanced.compatibilityMode
                    inset: skin.metric.sheetPad
                    title: "Keyboard"

                    VoRow {
                        title: "Swap Windows and Alt"
                        desc: "Remap modifier keys clients send the other way around."
                        glyph: "input"
                        a11yId: "adv.swapModifiers"

                        ModelSwitch { setting: "swapModifiers" }
                    }

                    VoRow {
                        title: "Clipboard synchronisation"
                        desc: "Share what you copy between this PC and clients."
                        glyph: "clipboard"
                        a11yId: "adv.clipboard"

                        ModelSwitch { setting: "clipboard" }
                    }

                    VoRow {
                        title: "Sticky Keys"
                        desc: "Combine modifier keys one at a time instead of pressing keys simultaneously."
                        glyph: "input"
                        a11yId: "adv.stickyKeys"

                        ModelSwitch { setting: "stickyKeys" }
                    }
                }

                VoSection {
                    visible: advanced.compatibilityMode
                    inset: skin.metric.sheetPad
                    title: "Mouse"

                    VoRow {
                        title: "Precision scrolling"
                        desc: "Scroll pixel for pixel rather than by the notch."
                        glyph: "mouse"
                        a11yId: "adv.fineScrolling"

                        ModelSwitch { setting: "fineScrolling" }
                    }

                    VoRow {
                        title: "Reverse horizontal scrolling"
                        glyph: "scrollAcross"
                        a11yId: "adv.scrollInvertX"

                        ModelSwitch { setting: "scrollInvertX" }
                    }

                    VoRow {
                        title: "Reverse vertical scrolling"
                        glyph: "scrollDown"
                        a11yId: "adv.scrollInvertY"

                        ModelSwitch { setting: "scrollInvertY" }
                    }
                }

                Item {
                    Layout.preferredHeight: skin.metric.sheetPad
                }
            }
        }

        VoFooter {
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: skin.metric.footerHeight
            }

            VoButton {
                content: "Cancel"
                a11yId: "adv.cancel"
                onClicked: window.dismiss()
            }

            VoButton {
                content: "Apply"
                highlighted: true
                a11yId: "adv.apply"
                onClicked: {
                    window.dismiss()
                    advanced.apply()
                }
            }
        }
    }

    // Wheel steps by the system's scroll lines, from inside the scroll view's own flickable.
    VoHook {
        hook: scroller.contentItem
    }

    // Painted over the page: the footer band and the caption's close button reach the edge.
    Rectangle {
        anchors.fill: parent
        visible: border.color.a > 0
        color: "transparent"
        border.width: skin.metric.surfaceBorderWidth
        border.color: skin.color.surfaceBorder
        radius: skin.metric.surfaceRadius
    }
}
