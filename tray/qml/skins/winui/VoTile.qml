import QtQuick
import QtQuick.Templates as T
import ".."
import "StateTable.js" as StateTable

// A Quick Settings tile answering a one-of-many question: a toggle-button face, in the accent
// when chosen; `checked` is the model's. The radio button template is the abstract button that
// accessibility announces as a radio button; it never checks itself here.
T.RadioButton {
    id: tile

    readonly property var look: StateTable.look(skin.color, checked ? "accent" : "standard", enabled, down,
                                                hovered)
    readonly property color ink: look.ink
    readonly property color inkQuiet: look.quiet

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

    background: VoFace {
        radius: skin.metric.choiceRadius
        fill: tile.look.fill
        accented: tile.checked
        stroked: tile.look.stroked
        elevated: tile.look.elevated
        focused: tile.visualFocus
    }
}
