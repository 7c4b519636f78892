import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The style's switch showing the model's `on`, with an indicator of its own. A click only asks:
// the drawn state goes back to the model at once, which answers by changing `on` or not. The
// indicator draws in the skin's scheme and contrast, not the application's: the tray menu may
// follow the taskbar while the applications use the other scheme.
Switch {
    id: control

    property bool on
    property string a11yName
    property string a11yId
    readonly property bool light: !skin.dark
    readonly property bool contrast: skin.highContrast

    signal requested(bool want)

    Layout.leftMargin: skin.metric.switchNudgeLeft
    Layout.rightMargin: skin.metric.switchNudgeRight
    // One by one: the style sets the sides itself, which the group would not override. The room
    // it keeps around the track is for a label this switch does not have.
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    // The track, and the label beside it when there is one.
    implicitWidth: leftPadding + rightPadding + Math.max(implicitIndicatorWidth, implicitContentWidth)
    implicitHeight: topPadding + bottomPadding
                    + Math.max(implicitIndicatorHeight, text !== "" ? implicitContentHeight : 0)
    hoverEnabled: true
    checked: on
    Accessible.name: a11yName
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    onClicked: {
        requested(!on)
        checked = Qt.binding(() => on)
    }

    contentItem: Text {
        leftPadding: control.text !== "" && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.text !== "" && control.mirrored ? control.indicator.width + control.spacing : 0
        visible: control.text !== ""
        text: control.text
        font: control.font
        color: control.enabled ? skin.color.text : skin.color.textDisabled
        renderType: skin.textRenderType
        verticalAlignment: Text.AlignVCenter
    }

    indicator: Item {
        id: indicator

        implicitWidth: 40
        implicitHeight: 20
        x: control.text === "" ? control.leftPadding + (control.availableWidth - width) / 2
                               : control.mirrored ? control.width - width - control.rightPadding
                                                  : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            objectName: "track"
            anchors.fill: parent
            radius: height / 2
            border.width: control.checked && !control.contrast ? 0 : 1
            border.color: {
                if (!control.enabled)
                    return control.light ? "#37000000" : "#28FFFFFF"
                if (control.contrast)
                    return control.checked ? (control.hovered ? skin.color.text : "transparent")
                                           : (control.hovered ? skin.color.accent : skin.color.text)
                return control.light ? "#9C000000" : "#9CFFFFFF"
            }
            color: {
                const accent = skin.color.accent
                if (control.checked) {
                    if (control.pressed)
                        return Qt.rgba(accent.r, accent.g, accent.b, 0.8)
                    if (control.hovered)
                        return control.contrast ? skin.color.surface : Qt.rgba(accent.r, accent.g, accent.b, 0.9020)
                    return accent
                }
                if (!control.enabled)
                    return "#00FFFFFF"
                if (control.pressed)
                    return control.light ? "#18000000" : "#12FFFFFF"
                if (control.hovered)
                    return control.light ? "#0F000000" : "#0BFFFFFF"
                return control.light ? "#06000000" : "#19000000"
            }
        }

        Rectangle {
            id: knob

            objectName: "knob"
            width: control.pressed ? 23 : 20
            height: 20
            radius: height / 2
            x: Math.max(0, Math.min(indicator.width - width, control.visualPosition * indicator.width - width / 2))
            y: (indicator.height - height) / 2
            scale: control.hovered && control.enabled ? 0.8 : 0.7
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: !control.checked ? "transparent" : control.light ? "#0F000000" : "#12FFFFFF"
                }
                GradientStop {
                    position: 0.5
                    color: !control.checked ? "transparent" : control.light ? "#0F000000" : "#12FFFFFF"
                }
                GradientStop {
                    position: 0.95
                    color: !control.checked ? "transparent" : control.light ? "#29000000" : "#18FFFFFF"
                }
            }

            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: height / 2
                color: {
                    if (control.contrast)
                        return control.checked ? (control.hovered ? skin.color.text : skin.color.surface)
                                               : (control.hovered ? skin.color.accent : skin.color.text)
                    if (control.checked)
                        return control.light ? "white" : "black"
                    // The placeholder-text colour of the skin's own palette (its switch
                    // border over the surface). The style's palette keeps a placeholder of its
                    // own in any window but the menu, which a dark window hides the knob in.
                    return skin.html(skin.color.switchBorder)
                }
            }

            Behavior on scale {
                NumberAnimation { duration: 167; easing.type: Easing.OutCubic }
            }

            Behavior on x {
                enabled: !control.pressed
                NumberAnimation { duration: 167; easing.type: Easing.OutCubic }
            }
        }
    }
}
