import QtQuick
import "GuideCurve.js" as Curve

// Droplets of light left along the arrow: each shows as the drawing passes it, and falls a
// little and fades while the arrow is erased.
Item {
    id: droplets

    property real draw: 0
    property real erase: 0
    readonly property var curve: Curve.arrow(50)

    // Place along the curve (also the delay before it shows), offset from it, size (64 px
    // picture at size 5) and hue (below 0 cool, from 0.05 warm, neutral between).
    readonly property var table: [
        { t: 0.08, dx: -9, dy: 4, size: 1.6, hue: -0.06 },
        { t: 0.19, dx: 10, dy: -2, size: 1.2, hue: 0.08 },
        { t: 0.29, dx: -10, dy: -3, size: 2.0, hue: 0.02 },
        { t: 0.40, dx: 9, dy: 5, size: 1.4, hue: 0.1 },
        { t: 0.50, dx: -8, dy: 3, size: 1.8, hue: -0.03 },
        { t: 0.61, dx: 10, dy: -4, size: 1.2, hue: 0.06 },
        { t: 0.71, dx: -9, dy: 2, size: 1.6, hue: 0.03 },
        { t: 0.82, dx: 9, dy: 4, size: 2.2, hue: 0.12 },
        { t: 0.92, dx: -8, dy: -3, size: 1.4, hue: -0.08 }
    ]

    Repeater {
        model: droplets.table
        Image {
            readonly property var at: Curve.pointAt(droplets.curve, modelData.t)
            readonly property real appear: Curve.dropletAppear(droplets.draw, modelData.t)
            readonly property real side: 64 * modelData.size / 5 * Curve.dropletScale(appear)
            source: Curve.dropletPicture(modelData.hue)
            width: side
            height: side
            x: at.x + modelData.dx - width / 2
            y: at.y + modelData.dy + Curve.dropletFall(droplets.erase) - height / 2
            opacity: Curve.dropletOpacity(appear, droplets.erase)
            visible: opacity > 0
            smooth: true
        }
    }
}
