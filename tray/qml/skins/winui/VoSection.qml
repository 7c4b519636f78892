import QtQuick
import QtQuick.Layouts
import ".."

// A section of settings cards: a title with air above it and no rule, then its cards.
ColumnLayout {
    id: section

    property string title
    property string sub
    property bool icon
    property int inset: skin.metric.pageInset
    default property alias contents: body.data

    Layout.fillWidth: true
    spacing: 0

    VoLabel {
        Layout.fillWidth: true
        Layout.topMargin: skin.metric.sectionAbove
        Layout.leftMargin: section.inset
        Layout.rightMargin: section.inset
        Layout.bottomMargin: section.sub === "" ? skin.metric.sectionBelow : 0
        visible: section.title !== ""
        style: "h3"
        content: section.title
    }

    VoWrap {
        Layout.leftMargin: section.inset
        Layout.rightMargin: section.inset
        Layout.bottomMargin: skin.metric.sectionBelow
        visible: section.sub !== ""
        style: "caption"
        role: "textSecondary"
        content: section.sub
    }

    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.leftMargin: section.inset
        Layout.rightMargin: section.inset
        spacing: skin.metric.cardGap
    }
}
