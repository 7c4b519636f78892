import QtQuick
import QtQuick.Templates as T

// A pressable tile answering a one-of-many question; `checked` is the model's. The radio button
// template is the abstract button that accessibility announces as a radio button (Qt 6.4's
// controls keep their own role whatever `Accessible.role` says); it never checks itself here.
T.RadioButton {
    id: tile

    readonly property color ink: !enabled ? skin.color.textDisabled
                                          : checked ? skin.color.textOnAccent : skin.color.text
    readonly property color inkQuiet: !enabled ? skin.color.textDisabled
                                               : checked ? skin.color.textOnAccent : skin.color.textSecondary

    hoverEnabled: true
    padding: 0
    implicitHeight: skin.metric.choiceHeight
    implicitWidth: implicitContentWidth
    visible: skin.metric.choiceHeight > 0

    checkable: false
    autoExclusive: false
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: checked

    background: Rectangle {
        radius: skin.metric.choiceRadius
        color: tile.checked ? skin.color.accent
                            : tile.down ? skin.color.fillPressed
                                        : tile.hovered ? skin.color.fillHover : skin.color.fill
        border.width: skin.metric.tileBorderWidth
        border.color: tile.checked ? skin.color.accentBorder : skin.color.controlBorder

        Behavior on color {
            ColorAnimation { duration: skin.motion.durationFast }
        }
    }
}
