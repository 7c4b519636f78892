import QtQuick

// The brand mark as the footer's watermark, in the text ink on a light skin. The glyph
// provider recolours it, on every graphics path.
Item {
    id: logo

    readonly property alias hovered: area.containsMouse
    readonly property color ink: Qt.rgba(skin.color.text.r, skin.color.text.g, skin.color.text.b, 1)

    signal clicked
    signal rightClicked

    implicitWidth: skin.metric.buttonIcon
    implicitHeight: skin.metric.buttonIcon
    visible: skin.metric.buttonIcon > 0
    opacity: area.pressed ? 0.125 : 0.25

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(logo.width, logo.height)
        fillMode: Image.PreserveAspectFit
        source: skin.dark ? "qrc:/ic_brand.png" : skin.tintedImage("ic_brand", logo.ink)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => mouse.button === Qt.RightButton ? logo.rightClicked() : logo.clicked()
    }
}
