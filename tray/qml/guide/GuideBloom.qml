import QtQuick
import "GuideCurve.js" as Curve

// The ember riding the point being drawn or erased; it swells with the pulse, shrinks as the
// arrow is erased, and fades away once the arrow is nearly drawn.
Item {
    id: bloom

    property real draw: 0
    property real erase: 0
    property real pulse: 0
    property real pace: 1
    readonly property var curve: Curve.arrow(50)
    readonly property var at: Curve.pointAt(curve, Curve.activeParameter(draw, erase))
    readonly property real size: Curve.bloomSize(breath.value, pulse, erase)
    property real fade: 1

    onDrawChanged: {
        if (draw > 0.95 && fade === 1 && !fadeOut.running)
            fadeOut.start()
    }

    GuideBreath { id: breath; period: 1800 }

    NumberAnimation {
        id: fadeOut
        target: bloom
        property: "fade"
        to: 0
        duration: 2000 * bloom.pace
    }

    Image {
        source: "qrc:/guide-ember.png"
        x: bloom.at.x - width / 2
        y: bloom.at.y - height / 2
        width: bloom.size
        height: bloom.size
        opacity: bloom.fade
        visible: bloom.draw > 0 && bloom.fade > 0
        smooth: true
    }
}
