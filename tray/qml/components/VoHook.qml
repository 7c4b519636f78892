import QtQuick

// Line-based wheel scrolling for a Flickable, in place of its own dragging and wheel handling.
// It lies under the content and takes no button, so other mouse events pass on.
MouseArea {
    id: area

    property Flickable hook: null

    function clamped(value, low, high) {
        return Math.max(low, Math.min(high, value))
    }

    // The system's wheel-scroll lines at 20 px a line for every notch of 120.
    function linePixels(angle) {
        const lines = Qt.styleHints.wheelScrollLines !== undefined ? Qt.styleHints.wheelScrollLines : 3
        return angle / 8 / 15 * 20 * lines
    }

    parent: hook
    anchors.fill: parent
    z: -1
    acceptedButtons: Qt.NoButton

    onHookChanged: {
        if (!hook)
            return
        hook.boundsBehavior = Flickable.StopAtBounds
        hook.pixelAligned = true
        hook.interactive = false
    }

    onWheel: (wheel) => {
        const f = hook
        if (!f)
            return
        if (f.scrolling !== undefined)
            f.scrolling = true
        if (f.contentWidth >= f.width && wheel.pixelDelta.x !== 0) {
            f.contentX = clamped(f.contentX - wheel.pixelDelta.x, f.originX - f.leftMargin,
                                 f.contentWidth + f.rightMargin + f.originX - f.width)
        }
        if (f.contentHeight >= f.height) {
            const step = wheel.angleDelta.y !== 0 ? linePixels(wheel.angleDelta.y) : wheel.pixelDelta.y
            f.contentY = clamped(f.contentY - step, f.originY - f.topMargin,
                                 f.contentHeight + f.bottomMargin + f.originY - f.height)
        }
        wheel.accepted = true
    }
}
