import QtQuick

// Keeps a window at the size its design asks for, placed in the room the shell leaves on its
// screen. It lives inside the window it places, where it can see the window's screen.
Item {
    id: placer

    property Window window: null
    property int edge: 0
    property int wantWidth: 0
    property int wantHeight: 0
    property int leastWidth: 0
    property int leastHeight: 0
    property real centring: 2
    property rect room: Qt.rect(0, 0, 0, 0)

    property bool settling: false

    function measure() {
        if (!window)
            return
        // The wanted sizes may follow the room; the one placement below stands for all of them,
        // so that the window never passes through a half-changed size.
        settling = true
        try {
            room = backend.roomFor(window, edge)
        } finally {
            settling = false
        }
        settle()
    }

    function settle() {
        if (!window || settling)
            return
        settling = true
        try {
            const w = Math.max(leastWidth, wantWidth > 0 ? wantWidth : window.width)
            const h = Math.max(leastHeight, wantHeight > 0 ? wantHeight : window.height)
            const x = Math.round(room.x + (room.width - w) / 2)
            const y = Math.round(room.y + (room.height - h) / centring)
            backend.placeWindow(window, x, y, w, h)
        } finally {
            settling = false
        }
    }

    visible: false

    onWantWidthChanged: settle()
    onWantHeightChanged: settle()
    onLeastWidthChanged: settle()
    onLeastHeightChanged: settle()

    // The size is written on every change rather than bound: the system writes it too when the
    // display scale changes, and only a written size comes back after that.
    Connections {
        target: placer.window
        function onWidthChanged() { placer.settle() }
        function onHeightChanged() { placer.settle() }
    }

    // These arrive while the change is still being applied, when the frame margins read are
    // still the old ones.
    Screen.onDevicePixelRatioChanged: Qt.callLater(placer.measure)
    Screen.onDesktopGeometryChanged: Qt.callLater(placer.measure)
}
