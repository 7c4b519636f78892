import QtQuick
import QtQuick.Layouts
import ".."

// The card that tells a first-time user how to connect, on the card grid: the illustration,
// the heading, what to do and where to look if this PC is not listed, one under the other with
// nothing overlapping. In plain VNC mode, the address to give any VNC client.
ColumnLayout {
    id: intro

    property string address
    property int port
    property string hostname
    property string kind
    property bool supported: true
    property bool compat: false

    readonly property string dim: skin.html(skin.color.textHtmlDim)
    readonly property string place: address !== "" ? address : "localhost"
    readonly property string host: hostname !== "" ? hostname : place

    // Names and addresses come from the network: they are shown, never read as markup.
    function plain(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    function dimmed(text) {
        return "<font color=\"" + dim + "\">" + text + "</font>"
    }

    function bold(text) {
        return "<b>" + plain(text) + "</b>"
    }

    readonly property string instructions: compat
        ? bold(place + ":" + port)
        : dimmed("Open the") + " " + bold("Glance") + " " + dimmed("app on your KV-4") + "<br>"
          + (supported ? dimmed("and select") + " " + bold(host)
                       : dimmed("and enter address") + " " + bold(place))
    readonly property string footnote: compat ? "To connect to a KV-4, disable VNC mode in Advanced"
                                              : "Not shown? Try address " + place

    Layout.fillWidth: true
    // The page owns the air under its last item: nothing below the card, however tall the page.
    Layout.fillHeight: false
    Layout.preferredHeight: card.Layout.preferredHeight + skin.metric.layerGap
    spacing: 0

    Rectangle {
        id: card

        Layout.fillWidth: true
        Layout.topMargin: skin.metric.layerGap
        Layout.leftMargin: skin.metric.pageInset
        Layout.rightMargin: skin.metric.pageInset
        Layout.preferredHeight: content.implicitHeight + 2 * skin.metric.layerPadding
        color: skin.color.layer
        border.width: 1
        border.color: skin.color.layerBorder
        radius: skin.metric.layerRadius

        ColumnLayout {
            id: content

            x: skin.metric.layerPadding
            y: skin.metric.layerPadding
            width: card.width - 2 * skin.metric.layerPadding
            spacing: skin.metric.layerSpacing

            Image {
                objectName: "introPicture"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: skin.metric.illustration
                Layout.preferredHeight: skin.metric.illustration
                visible: !intro.compat
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(skin.metric.illustration, skin.metric.illustration)
                source: skin.dark ? "qrc:/ic_ambrel.png" : skin.tintedImage("ic_ambrel", skin.color.text)
            }

            VoLabel {
                objectName: "introHeading"
                Layout.fillWidth: true
                style: "h1"
                align: Text.AlignHCenter
                elide: Text.ElideRight
                content: intro.compat ? "Connect VNC Client" : "Connect your KV-4"
            }

            VoWrap {
                objectName: "introInstructions"
                style: "h4"
                align: Text.AlignHCenter
                textFormat: Text.StyledText
                content: intro.instructions
            }

            VoWrap {
                objectName: "introFootnote"
                visible: intro.compat || intro.supported
                style: "caption"
                role: "textSecondary"
                align: Text.AlignHCenter
                textFormat: Text.PlainText
                content: intro.footnote
            }
        }
    }
}
