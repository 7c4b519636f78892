import QtQuick

// A breathing value: it rises from 0 to 1 over the period and falls back over as long, endlessly.
Item {
    property int period: 2000
    property real value: 0

    visible: false

    SequentialAnimation on value {
        loops: Animation.Infinite
        NumberAnimation { to: 1; duration: period; easing.type: Easing.InOutSine }
        NumberAnimation { to: 0; duration: period; easing.type: Easing.InOutSine }
    }
}
