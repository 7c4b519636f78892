import QtQuick

// The night sky behind the setup panel: one of four pictures baked for different heights,
// stretched a little to the window. Never a blend of two, since two translucent frames over
// each other darken the desktop.
Image {
    id: sky

    property real backgroundOpacity: 1
    property real backgroundOffset: 0
    property real windowWidth: 0
    property real windowHeight: 0

    function pictureFor(height) {
        if (height < 787.5)
            return "qrc:/setup-bg-700.png"
        if (height < 965)
            return "qrc:/setup-bg-875.png"
        if (height < 1235)
            return "qrc:/setup-bg-1055.png"
        return "qrc:/setup-bg-1415.png"
    }

    x: 0
    y: backgroundOffset
    width: windowWidth
    height: windowHeight
    source: pictureFor(windowHeight)
    fillMode: Image.Stretch
    // Decoded off the interface thread while the intro is still transparent.
    asynchronous: true
    opacity: backgroundOpacity
    visible: backgroundOpacity > 0
}
