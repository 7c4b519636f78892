import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import ".."
import "StateTable.js" as StateTable

// A standard, accent (highlighted) or subtle (flat) button drawn from the state table. The
// template gives the click, keys, auto-repeat and accessibility; the drawing is all here.
T.Button {
    id: button

    property alias content: button.text
    property string glyph
    property string a11yName
    property string a11yId
    property bool rightClickable
    readonly property bool accented: highlighted
    readonly property bool subtle: flat && !highlighted
    readonly property var look: StateTable.look(skin.color, accented ? "accent" : subtle ? "subtle" : "standard",
                                                enabled, down, hovered)
    readonly property color ink: look.ink

    signal rightClicked

    hoverEnabled: true
    font.family: skin.type.body.family
    font.pixelSize: skin.type.body.pixelSize
    font.weight: skin.type.body.weight
    font.letterSpacing: skin.type.body.letterSpacing
    topPadding: skin.metric.buttonPadTop + 1
    bottomPadding: skin.metric.buttonPadBottom + 1
    // Without words the button is a square with its glyph in the middle.
    leftPadding: text !== "" ? skin.metric.buttonPadH + 1 : (skin.metric.buttonHeight - skin.metric.buttonIcon) / 2
    rightPadding: leftPadding
    spacing: skin.metric.buttonGap
    implicitHeight: Math.max(skin.metric.buttonHeight, implicitContentHeight + topPadding + bottomPadding)
    implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding, implicitHeight)

    Accessible.name: a11yName !== "" ? a11yName : text
    // Qt 6.4 answers the press action through the attached object alone, which clicks nothing.
    Accessible.onPressAction: if (enabled) clicked()
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    contentItem: RowLayout {
        spacing: button.glyph !== "" && button.text !== "" ? button.spacing : 0

        VoGlyph {
            Layout.alignment: Qt.AlignCenter
            visible: button.glyph !== ""
            name: button.glyph
            size: skin.metric.buttonIcon
            tint: button.ink
        }

        // The font's own line height: the type ramp's 20 px would make the button 33 px high.
        VoLabel {
            Layout.fillWidth: true
            visible: button.text !== ""
            Accessible.ignored: true
            content: button.text
            color: button.ink
            font.family: button.font.family
            font.pixelSize: button.font.pixelSize
            font.letterSpacing: button.font.letterSpacing
            font.weight: button.font.weight
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1
            align: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    background: VoFace {
        implicitWidth: skin.metric.buttonHeight
        implicitHeight: skin.metric.buttonHeight
        radius: skin.metric.buttonRadius
        fill: button.look.fill
        accented: button.accented
        stroked: button.look.stroked
        elevated: button.look.elevated
        focused: button.visualFocus
    }

    // Qt 6.4's template clicks on any mouse button: the right button is taken here, above it,
    // so that a right click never clicks, and is reported only where asked for.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: if (button.rightClickable) button.rightClicked()
    }
}
