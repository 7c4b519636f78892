import QtQuick
import QtQuick.Layouts

// The strip at the bottom of a screen: its buttons in a row under a rule.
ColumnLayout {
    default property alias contents: row.data

    Layout.fillWidth: true
    spacing: 0

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: skin.metric.footerDivider
        visible: skin.metric.footerDivider > 0
        color: skin.color.divider
    }

    RowLayout {
        id: row
        Layout.fillWidth: true
        Layout.leftMargin: skin.metric.footerGutter
        Layout.rightMargin: skin.metric.footerGutter
        spacing: skin.metric.footerSpacing
    }
}
