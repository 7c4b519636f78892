import QtQuick
import QtQuick.Controls

// A menu row answering a one-of-many question: the style's radio delegate, its indicator
// trailing. `checked` is the model's: the row neither checks itself nor unchecks its
// neighbours, each being bound to its own model property.
RadioDelegate {
    id: radio

    property alias content: radio.text
    property string src
    property string a11yId

    checkable: false
    autoExclusive: false
    // Not checkable by the user, yet announced with the model's answer.
    Accessible.checkable: true
    Accessible.checked: checked
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)
    implicitHeight: skin.metric.rowHeight
    visible: skin.metric.rowHeight > 0
    leftPadding: skin.metric.gutter
    rightPadding: skin.metric.gutter
    spacing: skin.metric.headerGap
    icon.source: src
    icon.width: skin.metric.iconSize
    icon.height: skin.metric.iconSize
    icon.color: skin.color.text
    font.family: skin.type.body.family
    font.pixelSize: skin.type.body.pixelSize
    font.weight: skin.type.body.weight
    // The style draws from the palette: the skin's, which may be in the other scheme than the
    // applications' (the tray menu follows the taskbar).
    palette.text: skin.color.text
    palette.base: skin.color.fill
    palette.light: skin.color.fillHover
    palette.midlight: skin.color.fillPressed
    palette.mid: skin.color.switchBorder
    palette.dark: skin.color.textSecondary
    palette.highlight: skin.color.accent
}
