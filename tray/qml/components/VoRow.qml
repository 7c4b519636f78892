import QtQuick
import QtQuick.Layouts

// One setting: its title, an optional description under it and the control that sets it. A
// clickable row is itself the button; otherwise only its control takes the pointer.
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
    implicitHeight: Math.max(skin.metric.cardHeight, words.implicitHeight)

    // A clickable row speaks for itself and its labels stay quiet; a plain one leaves the tree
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
        x: skin.metric.rowInset
        width: row.width - 2 * skin.metric.rowInset
        height: row.height
        radius: skin.metric.rowRadius
        color: skin.color.rowHover
        visible: row.clickable && (area.containsMouse || area.pressed)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: row.clickable
        hoverEnabled: true
        onClicked: row.clicked()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: skin.metric.pageInset
        anchors.rightMargin: skin.metric.pageInset
        spacing: skin.metric.headerGap

        VoGlyph {
            Layout.alignment: Qt.AlignVCenter
            visible: row.glyph !== "" && size > 0
            name: row.glyph
            size: skin.metric.cardIcon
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

            VoLabel {
                Layout.fillWidth: true
                visible: row.desc !== ""
                Accessible.ignored: row.clickable
                style: "small"
                role: "textSecondary"
                wrapMode: Text.WordWrap
                content: row.desc
            }
        }

        RowLayout {
            id: tail
            Layout.alignment: Qt.AlignVCenter
            visible: children.length > 0
            spacing: 0
        }
    }
}
