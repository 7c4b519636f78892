import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The dialog in which the tray reports that it cannot work: a heading and the caller's message
// over one or two buttons, at the design's fixed size whatever the message says, or, in a design
// without a dialog size, at its content's. It is shown and hidden only through `shown`; a close
// asked for by the system is reported, never carried out.
Window {
    id: dialog

    default property alias message: messageColumn.data
    property string heading
    property string primaryText
    property string secondaryText
    property bool primaryEnabled: true
    property bool secondaryEnabled: true
    property bool shown: false
    property string a11yId

    signal primary
    signal secondary
    signal dismissed

    function partId(part) {
        return a11yId !== "" ? a11yId + part : ""
    }

    // A hidden window lays nothing out, so its layouts still give the size of the content they
    // held when it was last on screen. Laid out here, at the width just placed, the wrapped
    // message gives the height the window shows with from its first frame, rather than one it
    // grows to a frame later. Each pass may wrap texts anew; it ends when the height holds.
    function layOutHidden() {
        const polishTree = (item) => {
            item.ensurePolished()
            for (let i = 0; i < item.children.length; ++i)
                polishTree(item.children[i])
        }
        for (let pass = 0; pass < 4; ++pass) {
            const before = messageColumn.implicitHeight
            polishTree(dialog.contentItem)
            if (pass > 0 && messageColumn.implicitHeight === before)
                break
        }
    }

    // Written as the declared visibility, which a window held back until its parent shows
    // applies when it comes out.
    function reveal() {
        placer.measure()
        layOutHidden()
        visible = true
        raise()
        requestActivate()
    }

    visible: false
    title: "Brevane Link"

    // The window services give the window a background of their own, so the skin's fill is
    // bound after them; and nothing is placed before the window is styled. A side the caller
    // gave the window is kept; only a side it left at 0 is the content's.
    Component.onCompleted: {
        backend.styleAdv(dialog)
        color = Qt.binding(() => skin.windowFill)
        sizing.widthFromContent = width <= 0
        sizing.heightFromContent = height <= 0
        placer.window = dialog
        if (shown)
            reveal()
        else
            placer.measure()
    }

    onShownChanged: {
        if (shown)
            reveal()
        else
            visible = false
    }

    onClosing: (close) => {
        close.accepted = false
        dialog.dismissed()
    }

    // A design without a dialog size leaves the window to its content: wide enough for its
    // heading and for either button at half the row, and as tall as its message and buttons.
    // A window that is never given a size shows nothing at all.
    QtObject {
        id: sizing

        property bool widthFromContent: false
        property bool heightFromContent: false
        readonly property int naturalWidth: Math.max(
            headingText.implicitWidth,
            2 * Math.max(primaryButton.implicitWidth, secondaryButton.implicitWidth)
                + skin.metric.dialogButtonGap) + 2 * skin.metric.dialogPad
        readonly property int naturalHeight: Math.ceil(
            scroller.anchors.topMargin + messageColumn.implicitHeight + skin.metric.dialogPad
                + buttonRow.implicitHeight + 2 * skin.metric.dialogPad)

        // The design's size, else the content's where the caller gave none, within the room
        // when there is one; 0 keeps the window's own.
        function wanted(design, content, fromContent, roomSide) {
            const size = design > 0 ? design : fromContent ? content : 0
            return roomSide > 0 ? Math.min(size, roomSide) : size
        }
    }

    // The room already leaves the edge on every side.
    VoRoom {
        id: placer
        edge: skin.metric.sheetEdge
        centring: 2.4
        wantWidth: sizing.wanted(skin.metric.dialogWidth, sizing.naturalWidth,
                                 sizing.widthFromContent, room.width)
        wantHeight: sizing.wanted(skin.metric.dialogHeight, sizing.naturalHeight,
                                  sizing.heightFromContent, room.height)
    }

    Rectangle {
        anchors.fill: parent
        visible: color.a > 0
        color: skin.surfaceFill
        radius: skin.metric.surfaceRadius
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "messageRegion"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // Only the top corners are rounded: the fill reaches below the region, which clips
            // its lower corners away.
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: -radius
                color: skin.color.layerAlt
                radius: skin.metric.surfaceRadius
            }

            Flickable {
                id: scroller
                objectName: "messageScroller"
                anchors.fill: parent
                anchors.margins: skin.metric.dialogPad
                // The heading never sits under the title bar, which is a drag region.
                anchors.topMargin: Math.max(skin.metric.dialogPad, skin.metric.captionHeight)
                clip: true
                contentWidth: width
                contentHeight: messageColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                ScrollBar.vertical: ScrollBar {
                    policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                                      : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: messageColumn
                    width: scroller.width
                    spacing: skin.metric.layerSpacing

                    // A label always reads as static text to accessibility, so the heading is
                    // published by the item around it.
                    Item {
                        property string a11yId: dialog.partId(".heading")

                        objectName: "heading"
                        Layout.fillWidth: true
                        Layout.bottomMargin: skin.metric.dialogTitleBelow - skin.metric.layerSpacing
                        implicitHeight: headingText.implicitHeight
                        Accessible.role: Accessible.Heading
                        Accessible.name: dialog.heading
                        // The accessible id came after Qt 6.4.
                        Component.onCompleted: if (Accessible.id !== undefined)
                                                   Accessible.id = Qt.binding(() => a11yId)

                        VoWrap {
                            id: headingText
                            width: parent.width
                            style: "h1"
                            content: dialog.heading
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: skin.color.layerBorder
            }
        }

        // The two halves split the row equally whatever their labels say. The ids name the
        // buttons' places, as their wording changes from stage to stage.
        RowLayout {
            id: buttonRow

            Layout.fillWidth: true
            Layout.margins: skin.metric.dialogPad
            spacing: skin.metric.dialogButtonGap

            VoButton {
                id: primaryButton

                objectName: "primary"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: skin.metric.buttonHeight
                visible: content !== ""
                enabled: dialog.primaryEnabled
                highlighted: true
                focus: true
                content: dialog.primaryText
                a11yId: dialog.partId(".primary")
                onClicked: dialog.primary()
            }

            VoButton {
                id: secondaryButton

                objectName: "secondary"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: skin.metric.buttonHeight
                visible: content !== ""
                enabled: dialog.secondaryEnabled
                content: dialog.secondaryText
                a11yId: dialog.partId(".secondary")
                onClicked: dialog.secondary()
            }
        }
    }

    VoCaption {
        objectName: "caption"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        window: dialog
        title: dialog.title
        a11yId: dialog.partId(".caption")
        onClosed: dialog.dismissed()
    }

    Rectangle {
        anchors.fill: parent
        visible: border.color.a > 0
        color: "transparent"
        border.width: skin.metric.surfaceBorderWidth
        border.color: skin.color.surfaceBorder
        radius: skin.metric.surfaceRadius
    }
}
