import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// The brightness (or warmth) slider: the icon, then a thin groove with a round handle whose
// accent core grows under the pointer and shrinks under the press. It shows the model's
// `level`; a drag asks with `moved` and goes back to the model when the press ends. With
// `warmLeft` high values sit at the left: only the drawing and the pointer's direction turn,
// never the value.
RowLayout {
    id: root

    property int level
    property string glyph: "brightness"
    property string a11yName: "Brightness"
    property string a11yId
    property bool warmLeft

    signal moved(int want)

    // As tall as its contents, like any control: a layout of its own would stretch.
    Layout.fillHeight: false
    Layout.fillWidth: true
    spacing: skin.metric.sliderGap

    VoGlyph {
        Layout.alignment: Qt.AlignVCenter
        name: root.glyph
        size: skin.metric.sunSize
        tint: skin.color.text
    }

    Slider {
        id: slider

        Layout.fillWidth: true
        Layout.preferredHeight: skin.metric.sliderHeight
        from: 0
        to: 100
        // Continuous: the style would draw a tick mark for every step.
        stepSize: 0
        // One by one: the style sets the sides itself, which the group would not override.
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        hoverEnabled: true
        value: root.level
        LayoutMirroring.enabled: root.warmLeft
        Accessible.name: root.a11yName
        // The accessible id came after Qt 6.4.
        Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => root.a11yId)

        onMoved: root.moved(Math.round(value))
        // Under the pointer the handle follows the hand, not the model's answers to it.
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
                y: (parent.height - height) / 2
                width: parent.width
                height: skin.metric.trackThickness
                radius: height / 2
                color: skin.color.track

                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: height / 2
                    color: skin.color.trackFill
                }
            }
        }

        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + (slider.availableHeight - height) / 2
            width: skin.metric.knobSize
            height: skin.metric.knobSize
            radius: width / 2
            color: skin.color.knob
            border.width: 1
            border.color: skin.color.knobBorder

            Rectangle {
                objectName: "core"
                anchors.centerIn: parent
                width: slider.pressed ? skin.metric.knobCorePressed
                                      : slider.hovered ? skin.metric.knobCoreHover : skin.metric.knobCore
                height: width
                radius: width / 2
                color: skin.color.trackFill

                Behavior on width {
                    NumberAnimation { duration: skin.motion.durationFast }
                }
            }
        }
    }
}
