import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: section

    property string title
    property string sub
    property bool icon
    property int inset: 0
    default property alias contents: body.data

    Layout.fillWidth: true
    spacing: 0

    VoHeader {
        visible: section.title !== ""
        content: section.title
        sub: section.sub
        icon: section.icon
    }

    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.leftMargin: section.inset
        Layout.rightMargin: section.inset
        spacing: 0
    }
}
