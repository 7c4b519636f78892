import QtQuick
import QtQuick.Layouts
import ".."

// A one-of-many question as a grid of tiles, each with its caption under it. Hidden options
// take no cell, so the grid closes up around them.
ColumnLayout {
    id: choice

    default property list<VoOption> options
    readonly property int shown: {
        let count = 0
        for (let i = 0; i < options.length; ++i)
            count += options[i].shown ? 1 : 0
        return count
    }

    Layout.fillWidth: true
    Layout.bottomMargin: skin.metric.groupGap
    spacing: 0

    GridLayout {
        Layout.fillWidth: true
        columns: Math.max(1, Math.min(choice.shown, skin.metric.choiceColumns))
        columnSpacing: skin.metric.choiceGap
        rowSpacing: skin.metric.choiceRowGap

        Repeater {
            model: choice.options

            ColumnLayout {
                id: cell

                required property VoOption modelData

                Layout.fillWidth: true
                Layout.preferredWidth: skin.metric.choiceWidth
                visible: modelData.shown
                spacing: skin.metric.choiceLabelGap

                VoTile {
                    id: tile

                    Layout.fillWidth: true
                    checked: cell.modelData.checked
                    Accessible.name: cell.modelData.text
                    // The accessible id came after Qt 6.4.
                    Component.onCompleted: if (Accessible.id !== undefined)
                                               Accessible.id = Qt.binding(() => cell.modelData.a11yId)
                    // The model already holds this answer: nothing to ask for.
                    onClicked: if (!cell.modelData.checked) cell.modelData.chosen()

                    contentItem: Item {
                        VoGlyph {
                            anchors.centerIn: parent
                            name: cell.modelData.glyph
                            src: cell.modelData.src
                            size: skin.metric.choiceIcon
                            tint: tile.ink
                        }
                    }
                }

                // A caption may spread into half of the gap on either side: the cell is no
                // wider than its tile, and the product's own option words need a little more.
                VoLabel {
                    Layout.fillWidth: true
                    Layout.leftMargin: -skin.metric.choiceGap / 2
                    Layout.rightMargin: -skin.metric.choiceGap / 2
                    Accessible.ignored: true
                    style: "caption"
                    align: Text.AlignHCenter
                    elide: Text.ElideRight
                    content: cell.modelData.text
                }
            }
        }
    }
}
