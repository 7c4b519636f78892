import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts

// The brightness (or warmth) slider: a pill track whose fill carries the knob, with the icon at
// its start. The Basic style's slider is used whatever style is in force, because every part of
// it is drawn here. It shows the model's `level`; a drag asks with `moved` and goes back to the
// model when the press ends. With `warmLeft` high values sit at the left: only the drawing and
// the pointer's direction turn, never the value.
Item {
    id: root

    property int level
    property string glyph: "brightness"
    property string a11yName: "Brightness"
    property string a11yId
    property bool warmLeft

    signal moved(int want)

    Layout.fillWidth: true
    implicitHeight: skin.metric.sliderHeight

    Basic.Slider {
        id: slider

        // The knob lives inside the fill, so it has no room at the low end: at rest it shows
        // only from 22 px of travel, and a drag fades it in from 10 px over the next 41.
        readonly property real travel: visualPosition * availableWidth
        readonly property int trackHeight: skin.metric.trackThickness
        readonly property int inset: skin.metric.sliderInset

        anchors.fill: parent
        from: 0
        to: 100
        stepSize: 1
        // A drag moves in whole steps too, so that each step asks once.
        snapMode: Basic.Slider.SnapAlways
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        value: root.level
        LayoutMirroring.enabled: root.warmLeft
        Accessible.name: root.a11yName
        // The accessible id came after Qt 6.4.
        Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => root.a11yId)

        onMoved: root.moved(Math.round(value))
        // Under the pointer the knob follows the hand, not the model's answers to it.
        onPressedChanged: {
            if (pressed)
                value = value
            else
                value = Qt.binding(() => root.level)
        }

        background: Item {
            x: slider.leftPadding
            y: slider.topPadding
            width: slider.availableWidth
            height: slider.availableHeight

            Rectangle {
                id: track
                y: (parent.height - height) / 2
                width: parent.width
                height: slider.trackHeight
                radius: height / 2
                color: skin.color.track

                Rectangle {
                    x: slider.inset
                    y: slider.inset
                    height: track.height - 2 * slider.inset
                    width: Math.max(skin.metric.knobSize,
                                    track.height - 2 * slider.inset
                                    + slider.visualPosition * (track.width - track.height))
                    radius: height / 2
                    color: skin.color.trackFill
                }
            }

            VoGlyph {
                x: slider.inset
                y: (parent.height - height) / 2
                name: root.glyph
                size: skin.metric.sunSize
                opacity: slider.visualPosition === 0 ? 0.9 : 1
            }
        }

        handle: Item {
            x: slider.leftPadding + slider.inset
               + slider.visualPosition * (slider.availableWidth - width - 2 * slider.inset)
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: skin.metric.knobSize
            height: skin.metric.knobSize
            opacity: slider.pressed ? Math.max(0, Math.min((slider.travel - 10) / 41, 1))
                                    : slider.travel >= 22 ? 1 : 0

            Rectangle {
                anchors.fill: parent
                anchors.margins: -1
                radius: width / 2
                color: "transparent"
                border.width: 1
                border.color: skin.color.knobBorder
            }

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: slider.pressed ? skin.color.knobPressed : skin.color.knob
            }
        }
    }
}
