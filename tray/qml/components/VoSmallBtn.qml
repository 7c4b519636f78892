import QtQuick
import QtQuick.Layouts

// A footer icon button, with an optional small label, on a mist that lights up under the
// pointer.
Item {
    id: button

    property string glyph
    property string content
    property string a11yName
    property string a11yId
    property bool rightClickable
    readonly property alias hovered: area.containsMouse
    readonly property alias pressed: area.pressed

    signal clicked
    signal rightClicked

    implicitWidth: row.implicitWidth
    implicitHeight: skin.metric.buttonHeight
    visible: skin.metric.buttonHeight > 0
    opacity: area.pressed ? 0.5 : 1
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: a11yName !== "" ? a11yName : content
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)

    VoMist {
        hover: area.containsMouse
    }

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0

        VoGlyph {
            Layout.alignment: Qt.AlignVCenter
            name: button.glyph
        }

        VoLabel {
            Layout.alignment: Qt.AlignVCenter
            Layout.rightMargin: 7
            Layout.bottomMargin: 1
            visible: button.content !== ""
            Accessible.ignored: true
            style: "small"
            content: button.content
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: button.rightClickable ? Qt.LeftButton | Qt.RightButton : Qt.LeftButton
        onClicked: (mouse) => mouse.button === Qt.RightButton ? button.rightClicked() : button.clicked()
    }
}
