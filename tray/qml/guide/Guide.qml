import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import Qt5Compat.GraphicalEffects as Effects

// The overlay that points at the program's icon: an arrow sweeps up to the icon, light blooms
// where it lands, a line of text rises under it, and everything erases itself and closes. It is
// shown over the whole work area and lets every click through.
Window {
    id: guide

    // Every length of the timeline is multiplied by pace; tests run the overlay faster.
    property real pace: 1
    property real draw: 0
    property real erase: 0
    property real curveOpacity: 0
    property real backdrop: 0
    property real fin: 0
    property real pulse: 0
    property real flare: 0
    property real iconX: 0
    readonly property bool running: timeline.running

    flags: Qt.CustomizeWindowHint | Qt.BypassWindowManagerHint | Qt.ToolTip
           | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint | Qt.WindowStaysOnTopHint
           | Qt.WindowDoesNotAcceptFocus | Qt.WindowTransparentForInput
    width: 800
    height: 800
    visible: true
    opacity: 0
    color: "transparent"

    function run() {
        timeline.start()
        label.start()
    }

    function lookAgain() {
        const ix = backend.getIconX()
        if (ix >= 0 && !backend.isIconSuspect()) {
            iconX = ix
            run()
            return
        }
        backend.showIconHiddenAlert()
        backend.hideGuide()
    }

    Component.onCompleted: {
        backend.styleGuide(guide)
        const ix = backend.getIconX()
        if (backend.debugGuideOnly) {
            console.log("[guide] debug show ix=" + ix + " suspect=" + backend.isIconSuspect())
            if (ix >= 0)
                iconX = ix
            else
                iconX = Qt.binding(() => guide.width - 60)
            run()
            return
        }
        if (!backend.rememberIconPos && (ix < 0 || backend.isIconSuspect())) {
            backend.fixIconPosition()
            secondLook.start()
            return
        }
        iconX = Math.max(ix, 0)
        run()
    }

    Timer {
        id: secondLook
        interval: 500
        onTriggered: guide.lookAgain()
    }

    SequentialAnimation {
        id: timeline
        objectName: "guideTimeline"

        NumberAnimation { target: guide; property: "opacity"; from: 0; to: 1; duration: 200 * guide.pace; easing.type: Easing.OutCubic }
        ParallelAnimation {
            PauseAnimation { duration: 1000 * guide.pace }
            NumberAnimation { target: guide; property: "backdrop"; to: 1; duration: 500 * guide.pace; easing.type: Easing.OutCubic }
        }
        ParallelAnimation {
            NumberAnimation { target: guide; property: "draw"; from: 0; to: 1; duration: 1200 * guide.pace; easing.type: Easing.OutCubic }
            NumberAnimation { target: guide; property: "curveOpacity"; from: 0; to: 1; duration: 1200 * guide.pace; easing.type: Easing.OutCubic }
            SequentialAnimation {
                PauseAnimation { duration: 850 * guide.pace }
                NumberAnimation { target: guide; property: "fin"; from: 0; to: 1; duration: 540 * guide.pace; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                PauseAnimation { duration: 280 * guide.pace }
                NumberAnimation { target: guide; property: "pulse"; to: 1; duration: 140 * guide.pace; easing.type: Easing.OutBack; easing.overshoot: 1.4 }
                NumberAnimation { target: guide; property: "pulse"; to: 0.08; duration: 420 * guide.pace; easing.type: Easing.InQuad }
                NumberAnimation { target: guide; property: "pulse"; to: 0.2; duration: 90 * guide.pace; easing.type: Easing.OutSine }
                NumberAnimation { target: guide; property: "pulse"; to: 0; duration: 160 * guide.pace; easing.type: Easing.InCubic }
            }
            SequentialAnimation {
                PauseAnimation { duration: 1000 * guide.pace }
                NumberAnimation { target: guide; property: "flare"; from: 0; to: 1; duration: 200 * guide.pace; easing.type: Easing.OutBack; easing.overshoot: 1.3 }
            }
        }
        PauseAnimation { duration: 3500 * guide.pace }
        ParallelAnimation {
            NumberAnimation { target: guide; property: "erase"; from: 0; to: 1; duration: 900 * guide.pace; easing.type: Easing.OutCubic }
            NumberAnimation { target: guide; property: "backdrop"; to: 0; duration: 900 * guide.pace; easing.type: Easing.OutCubic }
            NumberAnimation { target: guide; property: "flare"; to: 0; duration: 600 * guide.pace; easing.type: Easing.InCubic }
            SequentialAnimation {
                PropertyAction { target: guide; property: "curveOpacity"; value: 1 }
                PauseAnimation { duration: 650 * guide.pace }
                ParallelAnimation {
                    NumberAnimation { target: guide; property: "fin"; to: 0; duration: 240 * guide.pace; easing.type: Easing.InCubic }
                    NumberAnimation { target: guide; property: "curveOpacity"; to: 0; duration: 240 * guide.pace; easing.type: Easing.InCubic }
                    NumberAnimation { target: guide; property: "opacity"; to: 0; duration: 1400 * guide.pace; easing.type: Easing.InOutCubic }
                }
            }
        }
        PauseAnimation { duration: 100 * guide.pace }
        ScriptAction { script: backend.hideGuide() }
    }

    // A radial darkening of the whole window, centred above the tip.
    Shape {
        anchors.fill: parent
        opacity: guide.backdrop
        visible: opacity > 0

        ShapePath {
            strokeColor: "transparent"
            startX: 0
            startY: 0
            fillGradient: RadialGradient {
                centerX: guide.iconX
                centerY: -50
                centerRadius: 580
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: "#f01e1210" }
                GradientStop { position: 0.10; color: "#e01e1210" }
                GradientStop { position: 0.28; color: "#b81e1210" }
                GradientStop { position: 0.48; color: "#781e1210" }
                GradientStop { position: 0.72; color: "#381e1210" }
                GradientStop { position: 1; color: "#001e1210" }
            }
            PathLine { x: guide.width; y: 0 }
            PathLine { x: guide.width; y: guide.height }
            PathLine { x: 0; y: guide.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // The arrow's box: anchored at the window's top-right corner, its left edge at the base's x,
    // so that every layer draws the arrow at the same place of its own.
    Item {
        id: box
        objectName: "guideBox"
        x: guide.iconX - 50
        y: 0
        width: guide.width - x
        height: guide.height

        GuideHaze { draw: guide.draw; erase: guide.erase }
        GuideBokeh { draw: guide.draw; erase: guide.erase }

        // The flare's bloom shapes, blurred wide, under the arrow.
        Effects.FastBlur {
            x: lensFlare.x
            y: lensFlare.y
            width: lensFlare.width
            height: lensFlare.height
            source: lensFlare.bloom
            radius: 64
            opacity: lensFlare.strength
            visible: opacity > 0.001
        }

        GuideRim { draw: guide.draw; erase: guide.erase; pulse: guide.pulse }
        GuideArrow {
            objectName: "guideArrow"
            draw: guide.draw
            erase: guide.erase
            fin: guide.fin
            opacity: guide.curveOpacity
            visible: opacity > 0
        }
        GuideLensFlare { id: lensFlare; level: guide.flare; pace: guide.pace }
        GuideBloom { draw: guide.draw; erase: guide.erase; pulse: guide.pulse; pace: guide.pace }
        GuideDroplets { draw: guide.draw; erase: guide.erase }
        GuideDewdrop { intensity: lensFlare.strength; swell: lensFlare.swell }
        GuideLabel { id: label; pace: guide.pace }
    }
}
