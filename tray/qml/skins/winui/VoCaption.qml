import QtQuick
import QtQuick.Templates as T
import ".."

// The title bar of a frameless window: its icon and title, a drag region over the whole bar
// and the close button at the top right. The bar dims with its window when another one is
// active. Before Windows 10 the bar is absent outright.
Item {
    id: bar

    property Window window: null
    property string title
    property string glyph
    property string a11yId
    readonly property bool awake: window ? window.active : true
    readonly property color ink: awake ? skin.color.text : skin.color.textDisabled

    signal closed

    implicitHeight: skin.metric.captionHeight
    height: implicitHeight
    visible: skin.metric.captionHeight > 0

    Accessible.role: Accessible.TitleBar
    Accessible.name: title
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    // The system takes the drag from here, so that it snaps and cancels like any window's.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: backend.dragWindow(bar.window)
    }

    VoGlyph {
        id: icon

        x: skin.metric.captionPad
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.glyph !== ""
        Accessible.ignored: true
        name: bar.glyph
        size: skin.metric.captionIcon
        tint: bar.ink
    }

    VoLabel {
        objectName: "captionTitle"
        x: (icon.visible ? icon.x + icon.width : 0) + skin.metric.captionPad
        width: Math.max(0, close.x - x)
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.title !== ""
        Accessible.ignored: true
        style: "caption"
        color: bar.ink
        elide: Text.ElideRight
        content: bar.title
    }

    T.AbstractButton {
        id: close

        readonly property bool lit: hovered || pressed
        readonly property color fillWanted: pressed ? skin.color.closePressed
                                                    : hovered ? skin.color.closeHover : "transparent"
        // White on the red while the pointer is on it; the bar's ink otherwise.
        readonly property color markWanted: pressed ? Qt.rgba(1, 1, 1, 0.7) : hovered ? "white" : bar.ink
        property bool markOnRed

        // The pointer's arrival shows at once; its leaving fades.
        function repaint() {
            fillFade.stop()
            markFade.stop()
            if (lit) {
                fill.color = fillWanted
                mark.tint = markWanted
            } else {
                fillFade.to = fillWanted
                fillFade.start()
                if (markOnRed) {
                    markFade.to = markWanted
                    markFade.start()
                } else {
                    mark.tint = markWanted
                }
            }
            markOnRed = lit
        }

        objectName: "captionClose"
        x: bar.width - width
        width: skin.metric.captionButton
        height: skin.metric.captionHeight
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Close")
        Accessible.onPressAction: close.clicked()
        onClicked: bar.closed()
        onFillWantedChanged: repaint()
        onMarkWantedChanged: repaint()
        Component.onCompleted: {
            repaint()
            // The accessible id came after Qt 6.4.
            if (Accessible.id !== undefined)
                Accessible.id = Qt.binding(() => bar.a11yId !== "" ? bar.a11yId + ".close" : "")
        }

        ColorAnimation {
            id: fillFade
            target: fill
            property: "color"
            duration: 150
        }

        ColorAnimation {
            id: markFade
            target: mark
            property: "tint"
            duration: 100
        }

        // Only the top-right corner is rounded, so that the fill stays inside the window's.
        background: Item {
            clip: true

            Rectangle {
                id: fill

                objectName: "captionCloseFill"
                x: -radius
                width: parent.width + radius
                height: parent.height + radius
                radius: skin.metric.surfaceRadius
                color: "transparent"
            }
        }

        contentItem: Item {
            VoGlyph {
                id: mark

                anchors.centerIn: parent
                name: "captionClose"
                size: skin.metric.captionGlyph
            }
        }
    }
}
