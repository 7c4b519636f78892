import QtQuick

// The night sky behind the setup panel: one of four pictures baked at the window's width for
// different heights, stretched a little to the window's height. Never a blend of two, since two translucent frames over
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

    // The sky comes in from the right edge with the panel, by the panel's width at first.
    x: backgroundOffset
    y: 0
    width: windowWidth
    height: windowHeight
    source: pictureFor(windowHeight)
    fillMode: Image.Stretch
    // Decoded off the interface thread while the intro is still transparent.
    asynchronous: true
    opacity: backgroundOpacity
    visible: backgroundOpacity > 0
}
