import QtQuick
import QtQuick.Layouts

// The tray menu, for both design languages: what it holds and in what order. The tray popup
// shows, hides and places it; the menu only reports the height its content needs.
Window {
    id: menu

    readonly property string serverState: {
        switch (backend.state) {
        case 0:
        case 1:
            return "Screen Sharing: Disabled"
        case 2:
            return "Screen Capture Permissions Required"
        case 3:
            return backend.clients > 0 ? "Connected" : "Ready"
        default:
            return "Error"
        }
    }
    readonly property bool connected: serverState === "Connected"
    readonly property bool running: serverState === "Ready" || connected
    // A missing driver is installed, an old one updated, and a stopped one restarted only when
    // it is not also old: reinstalling is the better remedy, and one problem gets one fix.
    readonly property bool displayCanInstall: backend.displayPackaged && backend.displaySupport === 1
    readonly property bool displayCanUpdate: backend.displayStale && backend.displaySupport !== 1
    readonly property bool displayCanRepair: backend.displaySupport === 4 && !backend.displayStale
    readonly property real wantedHeight: gridHeight(column.implicitHeight)
    readonly property var zoomEntries: {
        const scales = backend.zoomScales
        if (scales.length > 0)
            return scales.map((percent, index) => ({ level: index, caption: percent + "%", emphasis: false,
                                                     shown: true }))
        const portrait = backend.portrait
        return [
            { level: 0, caption: skin.word.moreSpace, emphasis: false, shown: true },
            { level: 1, caption: portrait ? skin.word.largerText : skin.word.defaultSize, emphasis: true,
              shown: true },
            { level: 2, caption: "", emphasis: false, shown: !portrait },
            { level: 3, caption: skin.word.largerText, emphasis: false, shown: !portrait }
        ]
    }
    property bool sizeAfterLayout: false

    function gridHeight(content) {
        const grid = skin.metric.grid
        return grid > 1 ? Math.ceil(content / grid) * grid : content
    }

    function askSize() {
        backend.sizeMenu(skin.metric.popupWidth, wantedHeight)
    }

    width: skin.metric.popupWidth
    height: skin.metric.popupWidth
    color: skin.windowFill

    Component.onCompleted: {
        backend.styleMenu(menu)
        askSize()
    }
    onWantedHeightChanged: askSize()
    // Text laid out at a new scale can need another height for unchanged content, known only
    // once the layout has run again.
    Screen.onDevicePixelRatioChanged: {
        sizeAfterLayout = true
        requestUpdate()
    }
    onAfterAnimating: {
        if (!sizeAfterLayout)
            return
        sizeAfterLayout = false
        askSize()
    }

    Rectangle {
        anchors.fill: parent
        visible: color.a > 0
        color: skin.surfaceFill
        radius: skin.metric.surfaceRadius
    }

    // The edge is painted over the surface: its colours are a few percent of white over black,
    // and as the surface's own border they would land on what lies behind the window.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: skin.metric.surfaceRadius
        border.color: skin.color.surfaceBorder
        border.width: skin.metric.surfaceBorderWidth
    }

    ColumnLayout {
        id: column

        objectName: "content"
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "titleStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: skin.metric.headerHeight

            VoLabel {
                objectName: "title"
                anchors.left: parent.left
                anchors.leftMargin: skin.metric.pageInset
                anchors.verticalCenter: parent.verticalCenter
                style: "h2"
                content: backend.compatibilityMode ? "Vonari Server"
                                                   : menu.connected ? "Brevane KV-4" : "Brevane Link"
            }

            RowLayout {
                anchors.right: parent.right
                anchors.rightMargin: skin.metric.pageInset
                anchors.verticalCenter: parent.verticalCenter
                spacing: skin.metric.headerGap

                RowLayout {
                    objectName: "status"
                    Layout.alignment: Qt.AlignVCenter
                    // A margin in a centred cell moves it by half; the lift is whole pixels.
                    transform: Translate { y: -skin.metric.statusLift }
                    visible: menu.running
                    spacing: skin.metric.statusGap

                    Rectangle {
                        objectName: "statusDot"
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: skin.metric.statusDot
                        implicitHeight: skin.metric.statusDot
                        radius: width / 2
                        color: menu.connected ? skin.color.ready : skin.color.statusIdle
                    }

                    VoLabel {
                        objectName: "statusText"
                        Layout.alignment: Qt.AlignVCenter
                        style: "h4"
                        role: "statusText"
                        content: menu.serverState
                    }
                }

                VoSwitch {
                    Layout.alignment: Qt.AlignVCenter
                    visible: !menu.connected
                    a11yName: "Screen sharing"
                    a11yId: "tray.power"
                    on: backend.state === 1 || backend.state === 3
                    onRequested: (want) => want ? backend.startServer() : backend.stopServer()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.leftMargin: skin.metric.pageInset
            Layout.rightMargin: skin.metric.pageInset
            Layout.preferredHeight: skin.metric.busyBar

            VoBusyBar {
                anchors.fill: parent
                running: backend.displayBusy
                a11yId: "tray.busy"
                a11yName: "Changing the display"
            }
        }

        ColumnLayout {
            objectName: "backlight"
            Layout.fillWidth: true
            Layout.topMargin: skin.metric.sliderTopMargin
            Layout.bottomMargin: skin.metric.sliderBottomMargin
            Layout.leftMargin: skin.metric.pageInset
            Layout.rightMargin: skin.metric.pageInset
            visible: menu.connected
            spacing: skin.metric.sliderStackGap

            VoSlider {
                Layout.fillWidth: true
                a11yId: "tray.brightness"
                level: backend.backlight
                onMoved: (want) => backend.sendBacklight(want)
            }

            // Offered when the tablet reported a warmth level at all, whatever tablet it is.
            VoSlider {
                Layout.fillWidth: true
                visible: backend.hasWarmth
                glyph: "warmth"
                warmLeft: true
                a11yName: "Warmth"
                a11yId: "tray.warmth"
                level: backend.warmth
                onMoved: (want) => backend.sendWarmth(want)
            }
        }

        VoHeader {
            objectName: "stateHeader"
            visible: !menu.running
            bold: true
            content: menu.serverState
        }

        VoIntro {
            objectName: "connectCard"
            visible: menu.serverState === "Ready" && !menu.connected
            address: backend.realIP
            port: backend.realPort
            hostname: backend.beaconHostname
            kind: backend.beaconKind
            supported: backend.beaconSupported
            compat: backend.compatibilityMode
        }

        ColumnLayout {
            objectName: "displayBlock"
            Layout.fillWidth: true
            visible: menu.connected && backend.displaySupport === 0
            spacing: 0

            VoSection {
                title: "Mode"

                VoChoice {
                    VoOption {
                        text: "Mirror " + skin.word.thisComputer
                        src: "qrc:/ic_mirror.png"
                        glyph: "mirror"
                        a11yId: "tray.mode.mirror"
                        checked: backend.mirrorMode
                        onChosen: backend.userSetMirrorMode(true)
                    }

                    VoOption {
                        text: skin.word.separateDisplay
                        src: "qrc:/ic_extend.png"
                        glyph: "extend"
                        a11yId: "tray.mode.separate"
                        checked: !backend.mirrorMode
                        onChosen: backend.userSetMirrorMode(false)
                    }
                }
            }

            VoSection {
                objectName: "resolution"
                visible: backend.mirrorMode || !backend.resEnable
                title: "Resolution"

                VoChoice {
                    VoOption {
                        text: skin.word.systemDefault
                        src: backend.beaconKind.indexOf("MacBook") >= 0 ? "qrc:/ic_macbook.png"
                           : backend.beaconKind.indexOf("iMac") >= 0 ? "qrc:/ic_macaio.png"
                           : "qrc:/ic_screen.png"
                        glyph: "extend"
                        a11yId: "tray.res.default"
                        checked: !backend.resEnable
                        onChosen: backend.resEnable = false
                    }

                    VoOption {
                        text: "Best for KV-4"
                        src: backend.portrait ? "qrc:/ic_kv4_portrait.png" : "qrc:/ic_kv4.png"
                        glyph: "fit"
                        a11yId: "tray.res.kv4"
                        checked: backend.resEnable
                        onChosen: backend.resEnable = true
                    }
                }
            }

            VoSection {
                objectName: "zoom"
                title: "Zoom"
                icon: true
                sub: backend.resEnable ? "" : "To adjust text size, select Best for KV-4."

                // A second choice made while the first is still applied would be refused; the
                // dimmed row says so without moving anything.
                RowLayout {
                    objectName: "zoomRamp"
                    Layout.fillWidth: true
                    Layout.leftMargin: skin.metric.tileGutter
                    Layout.rightMargin: skin.metric.tileGutter
                    Layout.bottomMargin: skin.metric.groupGap
                    visible: backend.resEnable
                    enabled: !backend.displayBusy
                    opacity: enabled ? 1 : 0.5
                    spacing: skin.metric.tileSpacing

                    Behavior on opacity {
                        NumberAnimation { duration: 120 }
                    }

                    Repeater {
                        model: menu.zoomEntries

                        VoSize {
                            required property var modelData

                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            visible: modelData.shown
                            level: modelData.level
                            content: modelData.caption
                            bold: modelData.emphasis
                            src: "qrc:/ic_zoom" + Math.min(modelData.level, 3) + ".png"
                            a11yId: "tray.zoom." + modelData.level
                            checked: backend.preset === modelData.level
                            onClicked: if (!checked) backend.preset = modelData.level
                        }
                    }
                }
            }
        }

        // A missing, old or stopped driver is what spoils the connection: offered in any state.
        VoSection {
            objectName: "driverBlock"
            Layout.topMargin: skin.metric.blockGap
            visible: menu.displayCanInstall || menu.displayCanUpdate || menu.displayCanRepair

            VoRow {
                visible: menu.displayCanInstall
                wrap: true
                a11yId: "tray.display.install"
                title: backend.displayInstalling ? "Installing the display driver…"
                                                 : "Install the Brevane Link display driver"
                desc: "Resolution and text size can't be changed without it, and your KV-4 gets a copy of this screen rather than a screen of its own. Installing it needs your permission."
                glyph: "display"
                clickable: !backend.displayInstalling
                onClicked: backend.installDisplayDriver()
            }

            VoRow {
                visible: menu.displayCanUpdate
                wrap: true
                a11yId: "tray.display.update"
                title: backend.displayInstalling ? "Updating the display driver…"
                                                 : "Update the Brevane Link display driver"
                desc: "This app came with a newer display driver than the one installed. Updating it needs your permission."
                glyph: "display"
                clickable: !backend.displayInstalling
                onClicked: backend.installDisplayDriver()
            }

            VoRow {
                visible: menu.displayCanRepair
                wrap: true
                a11yId: "tray.display.repair"
                title: backend.displayRepairing ? "Restarting the display driver…"
                                                : "Restart the Brevane Link display driver"
                desc: "The display driver is installed but isn't running, so resolution and text size can't be changed. Restarting it needs your permission."
                glyph: "warning"
                clickable: !backend.displayRepairing
                onClicked: backend.repairDisplayDriver()
            }
        }

        VoRow {
            visible: menu.connected && backend.displaySupport !== 0 && backend.displaySupport !== 4
                     && !menu.displayCanInstall
            wrap: true
            a11yId: "tray.display.settings"
            title: "Adjust display resolution and text size in " + skin.word.settingsApp
            desc: backend.displaySupport === 2
                  ? "Changing resolution within the app isn't available on your PC with ARM-based processor."
                  : backend.displaySupport === 5
                  ? "Changing resolution within the app isn't available on this version of Windows."
                  : "Changing resolution within the app needs the Brevane Link display driver, which isn't installed."
            glyph: "display"
            clickable: true
            onClicked: backend.openDisplaySettings()
        }

        // Whether a remedy exists is the server's word, not read from the fault code.
        VoRow {
            objectName: "usbRow"
            Layout.topMargin: skin.metric.blockGap
            visible: backend.usbFault !== 0
            wrap: true
            title: backend.usbInstalling ? "Installing the USB driver…"
                 : backend.usbRemediable ? "Install the USB driver"
                 : "USB connection isn't available"
            desc: backend.usbMessage
            glyph: "warning"
            clickable: backend.usbRemediable && !backend.usbInstalling
            onClicked: backend.installUsbDriver()
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: skin.metric.blockGap
        }

        VoFooter {
            VoLogo {
                id: logo
                objectName: "logo"
                Layout.alignment: Qt.AlignVCenter
                onClicked: {
                    backend.hideMenu()
                    if (backend.debugShow)
                        backend.debugShow = false
                    debugStore.exportAllEvents()
                }
                onRightClicked: {
                    backend.hideMenu()
                    backend.debugShow = !backend.debugShow
                }
            }

            VoLabel {
                objectName: "version"
                Layout.alignment: Qt.AlignVCenter
                style: "small"
                role: "textTertiary"
                opacity: logo.hovered ? 1 : 0
                content: "v" + Qt.application.version
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: skin.metric.footerHeight
            }

            VoSmallBtn {
                Layout.alignment: Qt.AlignVCenter
                glyph: "settings"
                a11yName: "Settings"
                a11yId: "tray.settings"
                onClicked: backend.focusAdv()
            }

            VoSmallBtn {
                Layout.alignment: Qt.AlignVCenter
                glyph: "exit"
                content: "Exit"
                a11yId: "tray.exit"
                onClicked: backend.quit()
            }
        }
    }
}
