import QtQuick
import "GuideCurve.js" as Curve

// The arrow's box grown by pad on every side, for a layer that draws past the arrow (a glow, a
// blur): the box stays centred on the arrow's own and the curve sits pad pixels in.
Item {
    property int pad: 0
    readonly property var curve: Curve.moved(Curve.arrow(50), pad, pad)

    x: -pad
    y: -pad
    width: 50 + 2 * pad
    height: 105 + 2 * pad
}
