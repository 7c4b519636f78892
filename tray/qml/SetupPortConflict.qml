import QtQuick
import QtQuick.Layouts

// The setup window's port step. It reads its facts from its own inputs, not from the tray, so
// that a preview can drive it; its words come from the port-conflict model all the same.
SetupStep {
    id: step

    property string processName
    property string processUser
    property bool sameUser: true
    property bool isVonari: false
    property int port: 5901
    property bool killFailed: false
    property bool killSuccess: false
    property string killCommand
    readonly property bool resolved: atDone
    readonly property alias model: words

    signal primaryClicked

    visible: highlighted
    warning: !killSuccess && !resolved
    complete: killSuccess || resolved
    busy: !loading && !killSuccess && !resolved
    showContent: busy
    showContinue: killSuccess || resolved
    continueText: resolved ? "Get Started" : "Continue"
    title: resolved ? "Successfully Started" : words.headline
    description: resolved ? "" : words.paragraphs
    buttonText: words.actionText
    doneText: ""

    onButtonClicked: primaryClicked()
    onContinueClicked: primaryClicked()

    PortConflictModel {
        id: words
        processName: step.processName
        processUser: step.processUser
        sameUser: step.sameUser
        ours: step.isVonari
        port: step.port
        killFailed: step.killFailed
        killSuccess: step.killSuccess
        busy: step.loading
        killCommand: step.killCommand
    }

    ColumnLayout {
        objectName: "failedBlock"
        Layout.fillWidth: true
        Layout.topMargin: 12
        visible: step.killFailed && !step.loading
        spacing: 6

        VoWrap {
            style: "h2"
            opacity: 0.9
            content: words.failedHeadline
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Repeater {
                model: [words.failedReport, words.failedHowTo]

                VoWrap {
                    style: "h4"
                    textFormat: Text.StyledText
                    opacity: 0.5
                    content: modelData
                }
            }
        }

        Rectangle {
            objectName: "commandBox"
            Layout.fillWidth: true
            implicitHeight: command.implicitHeight + 12
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.3)

            VoLabel {
                id: command
                objectName: "command"
                x: 6
                y: 6
                width: parent.width - 12
                style: "h4"
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "Menlo"
                color: "#ff8800"
                content: words.killCommand
            }
        }
    }
}
