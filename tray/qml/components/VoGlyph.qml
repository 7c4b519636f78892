import QtQuick

// An icon named by meaning. Qt 6.4 has no colourising effect: a tint on a skin with effects
// loads the picture recoloured by the glyph provider instead.
Item {
    id: box

    property string name
    property string src
    property int size: skin.metric.buttonIcon
    property color tint: "transparent"
    readonly property string picture: skin.glyph[name] !== undefined ? skin.glyph[name] : src

    implicitWidth: size
    implicitHeight: size
    visible: size > 0

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(box.size, box.size)
        fillMode: Image.PreserveAspectFit
        source: box.picture !== "" && box.tint.a > 0 && skin.effects
                ? skin.tintedImage(box.picture.replace(/^qrc:\/+/, "").replace(/\.png$/, ""), box.tint)
                : box.picture
    }
}
