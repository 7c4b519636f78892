import QtQuick
import QtQuick.Templates as T

// A menu row answering a one-of-many question: a filled circle with a picture, and the label.
// `checked` is the model's. The radio button template is the abstract button that
// accessibility announces as a radio button; it never checks itself here.
T.RadioButton {
    id: radio

    property alias content: radio.text
    property string src
    property string a11yId

    hoverEnabled: true
    padding: 0
    checkable: false
    autoExclusive: false
    implicitHeight: skin.metric.rowHeight
    visible: skin.metric.rowHeight > 0
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    background: Rectangle {
        x: skin.metric.rowInset
        width: radio.width - 2 * skin.metric.rowInset
        height: radio.height
        radius: skin.metric.rowRadius
        color: skin.color.rowHover
        visible: radio.hovered || radio.pressed
    }

    indicator: Rectangle {
        x: skin.metric.iconColumn
        y: (radio.height - height) / 2
        width: skin.metric.iconSize
        height: skin.metric.iconSize
        radius: width / 2
        color: radio.checked ? skin.color.accent : radio.pressed ? skin.color.fillPressed : skin.color.fill

        Image {
            anchors.centerIn: parent
            width: skin.metric.iconGlyph
            height: skin.metric.iconGlyph
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            source: radio.src
            opacity: 0.75
        }
    }

    contentItem: Item {
        VoLabel {
            x: skin.metric.labelIndent
            width: radio.width - skin.metric.labelIndent - skin.metric.gutter
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
            elide: Text.ElideRight
            content: radio.text
        }
    }
}
