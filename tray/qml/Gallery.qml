import QtQuick
import QtQuick.Layouts

// Every component of the library in each state a still picture can hold, on one surface exactly
// as wide as the tray popup, so that what fits here fits there. It drives itself: every 2.5 s
// the states flip and the page turns, unless the pointer rests on the window (someone reading,
// or a tool holding a control down).
Window {
    id: window

    // Every component is drawn twice over a run: resting and chosen.
    property bool alt: false

    title: "Skin gallery"
    // The corner the tray popup never uses, so that a shot of one is not a shot of both.
    x: 0
    y: 0
    width: skin.metric.popupWidth
    height: Math.min(column.implicitHeight, Screen.desktopAvailableHeight - 2 * skin.metric.pageInset)
    // Opaque whatever the skin says: contrast is read off these pixels.
    color: Qt.rgba(skin.color.surface.r, skin.color.surface.g, skin.color.surface.b, 1)
    visible: true

    Rectangle {
        anchors.fill: parent
        color: skin.surfaceFill
        visible: skin.surfaceFill.a > 0
    }

    Timer {
        objectName: "pageTurner"
        interval: 2500
        repeat: true
        running: !pointer.hovered
        onTriggered: {
            window.alt = !window.alt
            const next = scroller.contentY + scroller.height
            scroller.contentY = next >= scroller.contentHeight ? 0 : next
        }
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        clip: true
        // Nothing can sit beside the content and measure as overflowing.
        contentWidth: width
        contentHeight: column.implicitHeight

        HoverHandler { id: pointer }

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: skin.metric.pageInset

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: skin.metric.pageInset
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                spacing: 0

                VoLabel { Layout.fillWidth: true; style: "h1"; text: "Heading one" }
                VoLabel { Layout.fillWidth: true; style: "h2"; text: "Heading two" }
                VoLabel { Layout.fillWidth: true; style: "h3"; text: "Heading three" }
                VoLabel { Layout.fillWidth: true; style: "h4"; text: "Heading four" }
                VoLabel { Layout.fillWidth: true; style: "body"; text: "Body: the quick brown fox" }
                VoLabel { Layout.fillWidth: true; style: "caption"; text: "Caption" }
                VoLabel { Layout.fillWidth: true; style: "small"; text: "Small" }
                VoLabel { Layout.fillWidth: true; style: "body"; role: "textSecondary"; text: "Secondary" }
                VoLabel { Layout.fillWidth: true; style: "body"; role: "textTertiary"; text: "Tertiary" }
                VoLabel { Layout.fillWidth: true; style: "body"; role: "textDisabled"; text: "Disabled" }
            }

            VoSep {}

            // One switch to a row: the macOS-like switch carries margins that set it against the
            // popup's edge.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                spacing: skin.metric.pageInset

                VoLabel {
                    Layout.fillWidth: true
                    style: "h4"
                    text: "Switch, " + (firstSwitch.on ? "on" : "off")
                }
                VoSwitch { id: firstSwitch; on: !window.alt }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                spacing: skin.metric.pageInset

                VoLabel {
                    Layout.fillWidth: true
                    style: "h4"
                    text: "Switch, " + (secondSwitch.on ? "on" : "off")
                }
                VoSwitch { id: secondSwitch; on: window.alt }
            }

            VoSlider {
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                level: window.alt ? 90 : 10
            }
            VoSlider {
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                Layout.bottomMargin: skin.metric.sliderStackGap
                glyph: "warmth"
                warmLeft: true
                a11yName: "Warmth"
                level: window.alt ? 35 : 70
            }

            // Hover and pressed states need a pointer, so only resting and disabled ones show.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: skin.metric.pageInset
                Layout.rightMargin: skin.metric.pageInset
                spacing: skin.metric.groupGap

                Repeater {
                    model: [true, false]

                    RowLayout {
                        required property bool modelData

                        spacing: skin.metric.footerSpacing

                        VoButton { text: "Standard"; enabled: parent.modelData }
                        VoButton { text: "Accent"; highlighted: true; enabled: parent.modelData }
                        VoButton { text: "Subtle"; flat: true; enabled: parent.modelData }
                    }
                }
                RowLayout {
                    spacing: skin.metric.footerSpacing

                    VoButton { glyph: "settings"; a11yName: "Settings" }
                    VoButton { glyph: "exit"; text: "With a glyph" }
                }
            }

            VoSection {
                title: "Mode"

                VoChoice {
                    VoOption {
                        text: "Mirror " + skin.word.thisComputer
                        src: "qrc:/ic_mirror.png"
                        glyph: "mirror"
                        checked: window.alt
                    }
                    VoOption {
                        text: skin.word.separateDisplay
                        src: "qrc:/ic_extend.png"
                        glyph: "extend"
                        checked: !window.alt
                    }
                    VoOption { text: "Best for KV-4"; src: "qrc:/ic_kv4.png"; glyph: "fit" }
                }
            }

            // A Windows 11 control that is off draws its chosen option unlike its others.
            VoSection {
                title: "Unavailable"

                VoChoice {
                    enabled: false

                    VoOption {
                        text: "Chosen"
                        src: "qrc:/ic_mirror.png"
                        glyph: "mirror"
                        checked: true
                    }
                    VoOption { text: "Not chosen"; src: "qrc:/ic_extend.png"; glyph: "extend" }
                }
            }

            VoSection {
                title: "A setting"

                VoRow {
                    title: "Clipboard synchronisation"
                    desc: "Share what you copy between this PC and the client."
                    glyph: "settings"

                    VoSwitch { on: window.alt }
                }
                VoRow {
                    title: "Opens something else"
                    desc: "A row that leads somewhere rather than changing something."
                    glyph: "display"
                    clickable: true
                }
            }

            VoSection {
                title: "Zoom"
                sub: "To adjust text size, select Best for KV-4."
                icon: true

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: skin.metric.tileGutter
                    Layout.rightMargin: skin.metric.tileGutter
                    spacing: skin.metric.tileSpacing

                    VoSize {
                        Layout.fillWidth: true
                        level: 3
                        content: skin.word.largerText
                        src: "qrc:/ic_zoom3.png"
                        checked: window.alt
                    }
                    VoSize { Layout.fillWidth: true; level: 2; src: "qrc:/ic_zoom2.png" }
                    VoSize {
                        Layout.fillWidth: true
                        level: 1
                        bold: true
                        content: skin.word.defaultSize
                        src: "qrc:/ic_zoom1.png"
                        checked: !window.alt
                    }
                    VoSize {
                        Layout.fillWidth: true
                        level: 0
                        content: skin.word.moreSpace
                        src: "qrc:/ic_zoom0.png"
                    }
                }
            }

            VoIntro {
                address: "192.168.1.24"
                port: 5900
                hostname: "DESKTOP-4K7Q2M"
                supported: !window.alt
            }
            VoIntro {
                address: "192.168.1.24"
                port: 5900
                compat: true
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: skin.metric.pageInset
                Layout.leftMargin: skin.metric.footerGutter
                Layout.rightMargin: skin.metric.footerGutter
                spacing: skin.metric.footerSpacing

                VoLogo {}
                VoLabel {
                    style: "small"
                    role: "textTertiary"
                    text: "v" + Qt.application.version
                }
                Item { Layout.fillWidth: true }
                VoSmallBtn { glyph: "settings" }
                VoSmallBtn { glyph: "exit"; content: "Exit" }
            }
        }
    }
}
