import QtQuick
import QtQuick.Layouts

// A one-of-many question as a column of rows, one for each of its options.
ColumnLayout {
    id: choice

    default property list<VoOption> options

    Layout.fillWidth: true
    Layout.bottomMargin: skin.metric.groupGap
    spacing: skin.metric.choiceGap

    Repeater {
        model: choice.options

        VoRadio {
            required property VoOption modelData

            Layout.fillWidth: true
            visible: modelData.shown
            content: modelData.text
            src: modelData.src
            checked: modelData.checked
            a11yId: modelData.a11yId
            // The model already holds this answer: nothing to ask for.
            onClicked: if (!modelData.checked) modelData.chosen()
        }
    }
}
