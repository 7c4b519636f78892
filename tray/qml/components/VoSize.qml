import QtQuick
import QtQuick.Templates as T

// A text-size preset: a swatch with the picture of the screen at that size, outlined when it is
// the one in force or under the pointer, and its caption. `checked` is the model's. Presets read
// from the row's ends have no caption: a hairline takes its place where the skin draws one.
T.RadioButton {
    id: tile

    property alias content: tile.text
    property string src
    property int level: 1
    property bool bold
    property string a11yId

    hoverEnabled: true
    padding: 0
    checkable: false
    autoExclusive: false
    implicitWidth: skin.metric.tileWidth
    implicitHeight: skin.metric.tileHeight
    opacity: pressed ? 0.5 : 1
    Accessible.role: Accessible.RadioButton
    Accessible.name: text !== "" ? text : "Text size " + (level + 1)
    Accessible.checkable: true
    Accessible.checked: checked

    indicator: null
    background: null

    contentItem: Item {
        Rectangle {
            x: (tile.width - width) / 2
            y: skin.metric.tileSwatchY
            width: skin.metric.tileSwatch
            height: skin.metric.tileSwatch
            radius: skin.metric.tileRadius
            color: skin.color.fill

            Image {
                anchors.centerIn: parent
                width: skin.metric.tileGlyph
                height: skin.metric.tileGlyph
                sourceSize: Qt.size(width, height)
                source: tile.src
            }

            Image {
                anchors.centerIn: parent
                width: skin.metric.tileGlyph
                height: skin.metric.tileGlyph
                sourceSize: Qt.size(width, height)
                visible: tile.checked || tile.hovered
                source: "qrc:/ic_zoom_border.png"
            }
        }

        // Centred at its own width: the row divides its width evenly, and a caption a pixel
        // wider than its share still reads whole, spreading over the tiles' shared edge.
        VoLabel {
            x: (tile.width - width) / 2
            y: skin.metric.tileLabelY
            Accessible.ignored: true
            style: "caption"
            weight: tile.bold ? Font.Bold : -1
            content: tile.text
        }

        Image {
            x: skin.metric.tileHairX
            y: skin.metric.tileLabelY + skin.metric.tileHairLift
            width: skin.metric.tileHairWidth
            height: 1
            visible: tile.text === "" && skin.metric.tileHairWidth > 0
            sourceSize: Qt.size(width, height)
            source: "qrc:/ic_swoosh.png"
        }
    }
}
