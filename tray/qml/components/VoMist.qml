import QtQuick
import Qt5Compat.GraphicalEffects

// The chrome behind a footer button: a dark pill with a bright bloom outside it. The bloom is a
// shadow of the pill cut by the pill's own shape; the software scene graph draws no effect, so
// there it is only the pill.
Item {
    id: mist

    property bool hover

    anchors.fill: parent

    Rectangle {
        visible: !skin.effects
        anchors.fill: parent
        anchors.margins: -1
        radius: height / 2
        color: mist.hover ? skin.color.mistFillHover : skin.color.mistFill
        border.width: 1
        border.color: mist.hover ? skin.color.mistBorderHover : skin.color.mistBorder
    }

    Item {
        id: bloomBox
        visible: skin.effects
        anchors.fill: parent
        anchors.margins: -5

        Item {
            id: shape
            anchors.fill: parent
            visible: false

            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: height / 2
                color: skin.color.mistGlow
            }
        }

        DropShadow {
            id: shadow
            anchors.fill: parent
            visible: false
            source: shape
            color: skin.color.mistGlow
            radius: 3
            samples: 7
            transparentBorder: true
        }

        OpacityMask {
            anchors.fill: parent
            source: shadow
            maskSource: shape
            invert: true
            opacity: mist.hover ? 0.75 : 0.65
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: 4
            radius: height / 2
            antialiasing: true
            color: mist.hover ? skin.color.mistFillHover : skin.color.mistFill
            border.width: 1.3
            border.color: mist.hover ? skin.color.mistBorderHover : skin.color.mistBorder
        }
    }
}
