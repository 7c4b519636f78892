import QtQuick
import QtQuick.Layouts
import ".."

// One setting as a card: its title, an optional description under it, the control that sets
// it and, on a card that opens something, a chevron. A clickable card is itself the button;
// otherwise only its control takes the pointer.
Item {
    id: row

    property string title
    property string desc
    property string glyph
    property bool clickable
    property bool wrap
    property string a11yId
    default property alias trailing: tail.data

    signal clicked

    Layout.fillWidth: true
    implicitHeight: Math.max(skin.metric.cardHeight, words.implicitHeight + 2 * skin.metric.cardPadding)

    // A clickable card speaks for itself and its labels stay quiet; a plain one leaves the tree
    // to its labels and its control.
    Accessible.ignored: !clickable
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: desc
    Accessible.focusable: clickable
    Accessible.onPressAction: if (clickable) row.clicked()

    // A control without words of its own is announced by the setting's name.
    Component.onCompleted: {
        // The accessible id came after Qt 6.4.
        if (Accessible.id !== undefined)
            Accessible.id = Qt.binding(() => a11yId)
        for (let i = 0; i < tail.children.length; ++i) {
            const control = tail.children[i]
            if (control.a11yName === undefined)
                continue
            if (control.a11yName === "")
                control.a11yName = Qt.binding(() => row.title)
            if (control.a11yId !== undefined && control.a11yId === "")
                control.a11yId = Qt.binding(() => row.a11yId)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: skin.metric.cardRadius
        border.width: skin.metric.cardBorderWidth
        border.color: skin.color.layerBorder
        color: row.clickable && (area.containsMouse || area.pressed) ? skin.color.fillHover : skin.color.layer
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: row.clickable
        hoverEnabled: true
        cursorShape: row.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.clicked()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: skin.metric.cardPadding
        spacing: skin.metric.cardIconGap

        VoGlyph {
            Layout.alignment: Qt.AlignVCenter
            visible: row.glyph !== "" && size > 0
            name: row.glyph
            size: skin.metric.cardIcon
            tint: skin.color.text
        }

        ColumnLayout {
            id: words
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            VoLabel {
                Layout.fillWidth: true
                Accessible.ignored: row.clickable
                content: row.title
                elide: row.wrap ? Text.ElideNone : Text.ElideRight
                maximumLineCount: row.wrap ? undefined : 1
                wrapMode: row.wrap ? Text.WordWrap : Text.NoWrap
            }

            VoWrap {
                visible: row.desc !== ""
                Accessible.ignored: row.clickable
                style: "caption"
                role: "textSecondary"
                content: row.desc
            }
        }

        RowLayout {
            id: tail
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
            spacing: 0
        }

        VoGlyph {
            objectName: "chevron"
            Layout.alignment: Qt.AlignVCenter
            visible: row.clickable
            name: "chevron"
            size: skin.metric.buttonIcon
            tint: skin.color.textSecondary
        }
    }
}
