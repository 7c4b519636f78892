import QtQuick

// An icon named by meaning: the skin's character in the icon font, or its traced outline where
// no installed font has the character, or the caller's picture where the skin has no character.
Item {
    id: box

    property string name
    property string src
    property int size: skin.metric.buttonIcon
    property color tint: skin.color.text
    readonly property string character: skin.glyph[name] !== undefined ? skin.glyph[name] : ""
    readonly property color ink: tint.a > 0 ? tint : skin.color.text
    // The ink is part of the URL, so a change of scheme asks for the outline again.
    readonly property string traced: skin.glyphSource(name, ink)
    readonly property string picture: traced !== "" ? traced : character === "" ? src : ""

    implicitWidth: size
    implicitHeight: size
    visible: size > 0

    Image {
        anchors.fill: parent
        visible: box.picture !== ""
        sourceSize.height: box.size
        fillMode: Image.PreserveAspectFit
        source: box.picture
    }

    Text {
        anchors.fill: parent
        visible: box.traced === "" && box.character !== ""
        text: box.character
        color: box.ink
        font.family: skin.iconFont
        font.pixelSize: box.size
        renderType: skin.textRenderType
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
