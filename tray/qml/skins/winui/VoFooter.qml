import QtQuick
import QtQuick.Layouts

// The band at the bottom of the flyout, under a rule. It takes the rest of the window's height
// (the flyout's height is rounded up to the grid and the slack lands here) and, as the window's
// last item, gives the window its rounded bottom corners back.
ColumnLayout {
    id: footer

    default property alias contents: row.data

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: skin.metric.footerDivider
        visible: skin.metric.footerDivider > 0
        color: skin.color.divider
    }

    Item {
        id: band

        readonly property int corner: Math.min(skin.metric.surfaceRadius, height / 2)

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: skin.metric.footerHeight
        Layout.preferredHeight: skin.metric.footerHeight

        // The fill is translucent: the square top and the rounded bottom must not overlap.
        Rectangle {
            width: band.width
            height: band.height - band.corner
            color: skin.color.footerFill
        }

        Item {
            y: band.height - band.corner
            width: band.width
            height: band.corner
            clip: true

            Rectangle {
                y: -band.corner
                width: band.width
                height: 2 * band.corner
                radius: band.corner
                antialiasing: true
                color: skin.color.footerFill
            }
        }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: skin.metric.footerGutter
            anchors.rightMargin: skin.metric.footerGutter
            spacing: skin.metric.footerSpacing
        }
    }
}
