import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The push button of the Controls style in force, with an icon before its label.
Button {
    id: button

    property alias content: button.text
    property string glyph
    property string a11yName
    property string a11yId
    property bool rightClickable
    // The label is drawn in the colour the style gives its own label, which stands on the face
    // the style draws, highlighted or not: a highlighted face is the plain one tinted, not the
    // selection colour, and the highlighted-text colour would vanish on it. A quiet button whose
    // face the style leaves out stands on the window's surface and takes the skin's text colour
    // instead.
    readonly property color ink: background && background.visible ? palette.buttonText
                                                                  : skin.color.text

    signal rightClicked

    Accessible.name: a11yName !== "" ? a11yName : text
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    contentItem: RowLayout {
        spacing: button.glyph !== "" && button.text !== "" ? button.spacing : 0

        VoGlyph {
            Layout.alignment: Qt.AlignVCenter
            visible: button.glyph !== ""
            name: button.glyph
            size: skin.metric.buttonIcon
            tint: button.ink
        }

        VoLabel {
            Layout.fillWidth: true
            Accessible.ignored: true
            content: button.text
            color: button.ink
            font.family: button.font.family
            font.pixelSize: button.font.pixelSize
            font.letterSpacing: button.font.letterSpacing
            font.weight: button.font.weight
            align: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    TapHandler {
        enabled: button.rightClickable
        acceptedButtons: Qt.RightButton
        onTapped: button.rightClicked()
    }
}
