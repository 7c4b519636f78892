import QtQuick
import QtQuick.Layouts

// A section title, with an optional second line and zoom mark.
Item {
    id: header

    property string content
    property string sub
    property bool bold
    property bool icon
    readonly property int fixedHeight: sub !== "" ? skin.metric.sectionSubHeight : skin.metric.sectionHeight

    Layout.fillWidth: true
    Layout.minimumHeight: fixedHeight
    Layout.maximumHeight: fixedHeight
    Layout.preferredHeight: fixedHeight
    implicitHeight: fixedHeight
    visible: fixedHeight > 0

    Rectangle {
        x: skin.metric.pageInset
        width: header.width - 2 * skin.metric.pageInset
        height: skin.metric.dividerWidth
        visible: skin.metric.dividerWidth > 0
        color: skin.color.divider
    }

    VoLabel {
        x: skin.metric.pageInset
        y: skin.metric.sectionLabelY
        width: header.width - 2 * skin.metric.pageInset
        style: "h3"
        role: "textSecondary"
        weight: header.bold ? Font.Bold : -1
        content: header.content
    }

    VoLabel {
        x: header.icon ? skin.metric.sectionSubIndent : skin.metric.pageInset
        y: skin.metric.sectionSubY
        width: header.width - x - skin.metric.pageInset
        visible: header.sub !== ""
        style: "h4"
        role: "textSecondary"
        elide: Text.ElideRight
        content: header.sub
    }

    Image {
        x: skin.metric.sectionIconX
        y: skin.metric.sectionIconY
        width: skin.metric.sectionIconW
        height: skin.metric.sectionIconH
        visible: header.sub !== "" && header.icon
        sourceSize: Qt.size(width, height)
        source: "qrc:/ic_zoom.png"
        opacity: 0.53
    }
}
