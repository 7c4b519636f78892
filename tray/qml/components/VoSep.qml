import QtQuick
import QtQuick.Layouts

Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: skin.metric.pageInset
    Layout.rightMargin: skin.metric.pageInset
    Layout.preferredHeight: skin.metric.dividerWidth
    implicitHeight: skin.metric.dividerWidth
    visible: skin.metric.dividerWidth > 0
    color: skin.color.divider
}
