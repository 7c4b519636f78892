import QtQuick
import QtQuick.Layouts

// The line between two step cards; it fades out where it meets a lit card.
Item {
    id: connector

    property bool active: false
    property bool aboveHighlighted: false
    property bool belowHighlighted: false
    readonly property color lineColor: active ? Qt.rgba(0.85, 0.55, 0.15, 0.3)
                                              : Qt.rgba(1, 1, 1, 0.06)

    Layout.fillWidth: true
    implicitHeight: 14

    Rectangle {
        objectName: "line"
        x: 26
        width: 1.5
        height: parent.height
        gradient: Gradient {
            GradientStop {
                position: 0
                color: connector.aboveHighlighted ? "transparent" : connector.lineColor
            }
            GradientStop {
                position: 1
                color: connector.belowHighlighted ? "transparent" : connector.lineColor
            }
        }
    }
}
