import QtQuick

// A dewdrop of light on the tip: a glow and a bright core that follow the flare.
Item {
    id: dew

    property real intensity: 0
    property real swell: 1

    x: 50
    y: 5
    visible: intensity > 0.005

    GuideBreath { id: breath; period: 2600 }

    Image {
        source: "qrc:/guide-dew-glow.png"
        width: 96 * dew.swell * (0.94 + 0.06 * breath.value)
        height: width
        x: -width / 2
        y: -height / 2
        opacity: dew.intensity * (0.8 + 0.2 * breath.value)
        smooth: true
    }

    Image {
        source: "qrc:/guide-dew-core.png"
        width: 28 * dew.swell
        height: width
        x: -width / 2
        y: -height / 2
        opacity: dew.intensity
        smooth: true
    }
}
