import QtQuick
import QtQuick.Layouts

// Prose, then an exact command the user can select and copy but not change.
ColumnLayout {
    id: block

    property var lines: []
    property string command

    Layout.fillWidth: true
    spacing: skin.metric.layerSpacing

    // Counted, not listed: new words for as many lines keep the paragraphs they fill. A paragraph
    // destroyed while its window takes a new size leaves the column holding a dead item.
    Repeater {
        model: block.lines.length

        // Markup is read as Qt's styled text: full rich text would mis-size a wrapped paragraph
        // in the column.
        VoWrap {
            objectName: "paragraph"
            content: block.lines[index] ?? ""
        }
    }

    Rectangle {
        objectName: "commandBox"
        Layout.fillWidth: true
        Layout.topMargin: skin.metric.layerSpacing
        Layout.preferredHeight: commandText.implicitHeight + 2 * skin.metric.layerSpacing
        visible: block.command !== ""
        color: skin.color.layer
        border.width: 1
        border.color: skin.color.layerBorder
        radius: skin.metric.layerRadius

        TextEdit {
            id: commandText
            objectName: "commandText"
            anchors.fill: parent
            anchors.margins: skin.metric.layerSpacing
            text: block.command
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "Cascadia Mono"
            font.pixelSize: 13
            color: skin.color.text
            renderType: skin.textRenderType
        }
    }
}
