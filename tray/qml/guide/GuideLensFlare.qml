import QtQuick
import "GuideCurve.js" as Curve

// The flare where the arrow lands: streaks, star rays and a bright centre at the tip, bloom
// shapes (drawn blurred by the guide, lower down), far bokeh and ghost pictures along a slanted
// axis. It runs once, when the guide's flare first rises.
Item {
    id: flare

    property real level: 0
    property real pace: 1
    property real sweep: 0
    property real intensity: 0
    property real swell: 1
    property real drift: 0
    property bool started: false
    readonly property real strength: level * intensity
    readonly property real half: 300
    readonly property real reach: 0.6
    readonly property real axis: 145 * Math.PI / 180
    // The centre, relative to the layer; the tip sits at the layer's middle.
    readonly property real cx: half + Curve.flareOffset(sweep, drift)
    readonly property real cy: half
    property alias bloom: bloomShapes

    // Distance along the axis, size and opacity of each ghost picture.
    readonly property var ghosts: [
        { at: 42, size: 34, alpha: 0.55 },
        { at: 78, size: 22, alpha: 0.45 },
        { at: 120, size: 48, alpha: 0.30 },
        { at: 165, size: 28, alpha: 0.40 },
        { at: 215, size: 64, alpha: 0.22 },
        { at: 270, size: 40, alpha: 0.30 },
        { at: 345, size: 86, alpha: 0.18 }
    ]

    x: 50 - half
    y: 5 - half
    width: 2 * half
    height: 2 * half
    opacity: strength
    visible: strength > 0.001

    onLevelChanged: {
        if (level > 0.01 && !started) {
            started = true
            run.start()
        }
    }

    ParallelAnimation {
        id: run
        NumberAnimation { target: flare; property: "sweep"; from: 0; to: 1; duration: 350 * flare.pace; easing.type: Easing.OutCubic }
        SequentialAnimation {
            ParallelAnimation {
                SequentialAnimation {
                    NumberAnimation { target: flare; property: "intensity"; to: 1; duration: 180 * flare.pace; easing.type: Easing.OutCubic }
                    NumberAnimation { target: flare; property: "intensity"; to: 0.92; duration: 110 * flare.pace; easing.type: Easing.InOutSine }
                    NumberAnimation { target: flare; property: "intensity"; to: 1; duration: 170 * flare.pace; easing.type: Easing.InOutSine }
                }
                SequentialAnimation {
                    NumberAnimation { target: flare; property: "swell"; to: 1.18; duration: 115 * flare.pace; easing.type: Easing.OutCubic }
                    NumberAnimation { target: flare; property: "swell"; to: 0.97; duration: 115 * flare.pace; easing.type: Easing.InOutSine }
                    NumberAnimation { target: flare; property: "swell"; to: 1.06; duration: 115 * flare.pace; easing.type: Easing.InOutSine }
                    NumberAnimation { target: flare; property: "swell"; to: 1; duration: 115 * flare.pace; easing.type: Easing.InOutSine }
                }
            }
            ParallelAnimation {
                NumberAnimation { target: flare; property: "drift"; to: 1; duration: 2500 * flare.pace; easing.type: Easing.OutCubic }
                NumberAnimation { target: flare; property: "intensity"; to: 0; duration: 2500 * flare.pace; easing.type: Easing.OutCubic }
                NumberAnimation { target: flare; property: "swell"; to: 0.88; duration: 2500 * flare.pace; easing.type: Easing.OutCubic }
            }
        }
    }

    // A streak across the centre: a horizontal bar fading out to both ends.
    component Streak: Rectangle {
        property color core: "white"
        x: flare.cx - width / 2
        y: flare.cy - height / 2
        radius: height / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: core }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    Item {
        id: bloomShapes
        anchors.fill: parent
        visible: false

        Repeater {
            model: [
                { w: 200, h: 70, tint: Qt.rgba(1, 0.5, 0.1, 0.45) },
                { w: 120, h: 46, tint: Qt.rgba(1, 0.65, 0.2, 0.6) },
                { w: 56, h: 26, tint: Qt.rgba(1, 0.85, 0.5, 0.85) }
            ]
            Rectangle {
                width: modelData.w * flare.swell
                height: modelData.h * flare.swell
                radius: height / 2
                x: flare.cx - width / 2
                y: flare.cy - height / 2
                color: modelData.tint
            }
        }
    }

    Streak { width: 380 * flare.swell; height: 14; core: Qt.rgba(1, 0.72, 0.35, 0.45) }
    Streak { width: 230 * flare.swell; height: 2; core: "white" }

    Repeater {
        model: [30, 75, 105, 150]
        Streak {
            width: 70 * flare.swell
            height: 1.5
            rotation: modelData
            core: Qt.rgba(1, 0.95, 0.85, 0.8)
        }
    }

    Rectangle {
        width: 10 * flare.swell
        height: width
        radius: width / 2
        x: flare.cx - width / 2
        y: flare.cy - height / 2
        color: "white"
    }

    Repeater {
        model: [{ at: 420, d: 30, alpha: 0.12 }, { at: 470, d: 16, alpha: 0.18 }]
        Rectangle {
            width: modelData.d
            height: modelData.d
            radius: width / 2
            x: flare.cx + Math.cos(flare.axis) * modelData.at * flare.reach - width / 2
            y: flare.cy + Math.sin(flare.axis) * modelData.at * flare.reach - height / 2
            color: Qt.rgba(1, 0.7, 0.4, modelData.alpha)
        }
    }

    Repeater {
        model: flare.ghosts
        Image {
            source: "qrc:/guide-flare-ghost-" + index + ".png"
            width: modelData.size
            height: modelData.size
            x: flare.cx + Math.cos(flare.axis) * modelData.at * flare.reach - width / 2
            y: flare.cy + Math.sin(flare.axis) * modelData.at * flare.reach - height / 2
            opacity: modelData.alpha
            smooth: true
        }
    }
}
