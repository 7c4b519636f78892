import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes

// A numbered step card of the setup window. It owns three phases from its base (ask, busy,
// done) and may own one earlier phase in which it waits; what it shows follows from the phase.
Rectangle {
    id: step

    property int phase: 0
    property int basePhase: 0
    property int waitPhase: -1 // none
    property bool pulses: false
    property int number: 1
    property string title
    property var description: "" // one text, or a list of paragraphs
    property string buttonText
    property string continueText: "Continue"
    property string busyText
    property string doneText
    property bool loading: false
    property bool warning: false
    default property alias extra: extraLines.data

    readonly property bool atWait: waitPhase >= 0 && phase === waitPhase
    readonly property bool atAsk: phase === basePhase
    readonly property bool atBusy: phase === basePhase + 1
    readonly property bool atDone: phase === basePhase + 2
    readonly property bool active: atWait || phase >= basePhase
    readonly property bool highlighted: active && (atWait || phase <= basePhase + 2)
    readonly property bool pulse: pulses && atAsk
    // A step with rules of its own (the port step) sets these four itself.
    property bool complete: phase >= basePhase + 2
    property bool showContent: atAsk
    property bool busy: atBusy
    property bool showContinue: atDone

    readonly property alias actionButton: action
    readonly property alias continueButton: continuation
    readonly property alias retryButton: retry
    readonly property var paragraphs: Array.isArray(description) ? description
                                      : description !== "" ? [description] : []
    readonly property color amber: Qt.rgba(0.85, 0.55, 0.15, 1)

    signal buttonClicked
    signal continueClicked
    signal retryClicked

    Layout.fillWidth: true
    implicitHeight: loading ? 80 : row.implicitHeight + 36
    radius: 8
    color: highlighted ? Qt.rgba(amber.r, amber.g, amber.b, 0.07) : "transparent"
    border.width: 1
    border.color: highlighted ? Qt.rgba(amber.r, amber.g, amber.b, 0.12) : "transparent"

    Behavior on color {
        ColorAnimation { duration: 300 }
    }
    Behavior on border.color {
        ColorAnimation { duration: 300 }
    }

    SetupWaitMark {
        objectName: "loadingMark"
        anchors.centerIn: parent
        visible: step.loading
    }

    RowLayout {
        id: row
        x: 14
        y: 14
        width: step.width - 28
        spacing: 12
        opacity: step.loading ? 0 : 1
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }

        SetupIndicator {
            id: indicator
            objectName: "indicator"
            Layout.alignment: Qt.AlignTop
            visible: !step.warning
            number: step.number
            active: step.active
            complete: step.complete
            pulse: step.pulse
        }

        Shape {
            objectName: "warningMark"
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 24
            Layout.preferredHeight: 22
            visible: step.warning
            antialiasing: true

            ShapePath {
                strokeColor: "#ff8800"
                strokeWidth: 2
                fillColor: "transparent"
                joinStyle: ShapePath.RoundJoin
                startX: 12
                startY: 1
                PathLine { x: 23; y: 21 }
                PathLine { x: 1; y: 21 }
                PathLine { x: 12; y: 1 }
            }

            ShapePath {
                strokeColor: "#ff8800"
                strokeWidth: 1.8
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                startX: 12
                startY: 8
                PathLine { x: 12; y: 13 }
            }

            ShapePath {
                strokeColor: "transparent"
                fillColor: "#ff8800"
                startX: 11
                startY: 16
                PathLine { x: 13; y: 16 }
                PathLine { x: 13; y: 18 }
                PathLine { x: 11; y: 18 }
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.topMargin: 5
            Layout.alignment: Qt.AlignTop
            spacing: 3

            VoWrap {
                objectName: "title"
                style: "h3"
                content: step.title
                opacity: step.active ? 0.95 : 0.35

                Behavior on opacity {
                    NumberAnimation { duration: 300 }
                }
            }

            ColumnLayout {
                objectName: "description"
                Layout.fillWidth: true
                visible: step.showContent && step.paragraphs.length > 0
                spacing: 8

                Repeater {
                    model: step.paragraphs

                    VoWrap {
                        style: "h4"
                        textFormat: Text.StyledText
                        opacity: 0.5
                        content: modelData
                    }
                }
            }

            SetupButton {
                id: action
                objectName: "action"
                Layout.topMargin: 6
                visible: step.showContent && step.buttonText !== ""
                text: step.buttonText
                onClicked: step.buttonClicked()
            }

            ColumnLayout {
                id: extraLines
                Layout.fillWidth: true
                spacing: 0
            }

            VoWrap {
                objectName: "busyText"
                visible: step.busy && !step.complete && step.busyText !== ""
                style: "h4"
                opacity: 0.4
                content: step.busyText
            }

            // Centred on the whole card, not on the column beside the disc.
            Item {
                objectName: "waitRoom"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 6
                implicitHeight: 22
                visible: step.atWait

                SetupWaitMark {
                    objectName: "waitMark"
                    x: (step.width - width) / 2 - body.x - row.x
                    visible: parent.visible
                }
            }

            SetupButton {
                id: retry
                objectName: "retry"
                Layout.topMargin: 6
                visible: step.busy && !step.complete
                secondary: true
                text: "Retry"
                onClicked: step.retryClicked()
            }

            VoWrap {
                objectName: "doneText"
                visible: step.complete && step.doneText !== ""
                style: "h4"
                opacity: 0.4
                content: step.doneText
            }

            SetupButton {
                id: continuation
                objectName: "continue"
                Layout.topMargin: 6
                visible: step.showContinue
                text: step.continueText
                onClicked: step.continueClicked()
            }
        }
    }
}
