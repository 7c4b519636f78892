import QtQuick
import QtQuick.Layouts

// The stage picker: every staged state of the tray, one row each. It is built from plain Qt
// Quick only, never from the skin or the component library, so that a broken skin or component
// cannot break the tool used to look at them.
Window {
    id: window

    title: "Tray stage"
    x: 40
    y: 80
    width: 340
    height: Math.min(760, 60 + list.contentHeight)
    color: "#1b1b1b"
    flags: Qt.Window | Qt.WindowStaysOnTopHint
    visible: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Text {
            Layout.fillWidth: true
            text: "No engine is running. Each row feeds the tray the lines the engine would have sent."
            color: "#8a8a8a"
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }

        ListView {
            id: list
            objectName: "scenarios"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: stage.names

            delegate: Rectangle {
                id: row
                objectName: "row" + index
                required property int index
                required property string modelData

                width: ListView.view.width
                height: rowText.implicitHeight + 14
                radius: 4
                color: index === stage.current ? "#2d4f7c"
                     : hover.hovered ? "#2a2a2a" : "transparent"

                HoverHandler { id: hover }
                TapHandler { onTapped: stage.pick(row.index) }

                ColumnLayout {
                    id: rowText
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 1

                    Text {
                        Layout.fillWidth: true
                        text: row.modelData
                        color: "#f0f0f0"
                        font.pixelSize: 13
                    }
                    Text {
                        Layout.fillWidth: true
                        text: stage.notes[row.index]
                        color: "#909090"
                        font.pixelSize: 10
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: "Click a row to stage it. The menu reopens each time."
            color: "#6a6a6a"
            font.pixelSize: 10
            wrapMode: Text.Wrap
        }
    }
}
