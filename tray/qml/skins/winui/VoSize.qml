import QtQuick
import QtQuick.Layouts
import ".."

// A text-size preset: a tile whose sample of text is drawn as bars, fewer and taller as the
// text grows, and its caption. `checked` is the model's. The caption line is reserved even
// when empty, so that the tiles of a row stand level.
ColumnLayout {
    id: preset

    property string content
    property string src
    property int level: 1
    property bool checked
    property bool bold
    property string a11yId

    signal clicked

    // As tall as its contents, like any control: a layout of its own would stretch.
    Layout.fillHeight: false
    // The preset's width, whatever its caption: a long one is elided, never widens the tile.
    Layout.preferredWidth: skin.metric.tileWidth
    spacing: skin.metric.choiceLabelGap

    VoTile {
        id: tile

        Layout.fillWidth: true
        checked: preset.checked
        Accessible.name: preset.content !== "" ? preset.content : "Text size " + (preset.level + 1)
        // The accessible id came after Qt 6.4.
        Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => preset.a11yId)
        onClicked: preset.clicked()

        contentItem: Item {
            Column {
                objectName: "bars"
                // On whole pixels: a bar 2 px high must not straddle three rows.
                x: Math.round((parent.width - width) / 2)
                y: Math.round((parent.height - height) / 2)
                width: skin.metric.tileGlyph
                spacing: 3

                Repeater {
                    model: Math.max(0, 5 - preset.level)

                    Rectangle {
                        required property int index

                        x: (parent.width - width) / 2
                        width: index % 2 === 0 ? skin.metric.tileGlyph : Math.round(0.7 * skin.metric.tileGlyph)
                        height: 2 + preset.level
                        radius: height / 2
                        color: tile.checked ? tile.ink : tile.inkQuiet
                    }
                }
            }
        }
    }

    VoLabel {
        Layout.fillWidth: true
        Accessible.ignored: true
        style: "caption"
        align: Text.AlignHCenter
        elide: Text.ElideRight
        content: preset.content !== "" ? preset.content : " "
    }
}
