import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The style's switch showing the model's `on`. A click only asks: the drawn state goes back to
// the model at once, which answers by changing `on` or not.
Switch {
    id: control

    property bool on
    property string a11yName
    property string a11yId

    signal requested(bool want)

    // The style keeps room around its track; taking it back lines the track up with the gutter.
    Layout.leftMargin: skin.metric.switchNudgeLeft
    Layout.rightMargin: skin.metric.switchNudgeRight
    checked: on
    Accessible.name: a11yName
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    onClicked: {
        requested(!on)
        checked = Qt.binding(() => on)
    }
}
