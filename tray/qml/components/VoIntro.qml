import QtQuick
import QtQuick.Layouts

// The card that tells a first-time user how to connect: open the tablet's app and pick this
// PC, or type its address where the app cannot find it; in plain VNC mode, the address to
// give any VNC client.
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
    readonly property string footnote: compat
        ? "To connect to a KV-4, disable<br>VNC mode in Advanced"
        : "Not shown? Try address " + bold(place)

    Layout.fillWidth: true
    // The rule and the gap above the card take the 10.
    Layout.preferredHeight: content.implicitHeight + 10
    spacing: skin.metric.layerGap

    VoSep {}

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: skin.metric.pageInset
        Layout.rightMargin: skin.metric.pageInset
        color: skin.color.layer
        border.width: 1
        border.color: skin.color.layerBorder
        radius: skin.metric.layerRadius

        ColumnLayout {
            id: content
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: skin.metric.layerSpacing

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 13
                Layout.preferredWidth: 64
                Layout.preferredHeight: 65
                visible: !intro.compat
                sourceSize: Qt.size(64, 65)
                source: skin.dark ? "qrc:/ic_ambrel.png" : skin.tintedImage("ic_ambrel", skin.color.text)
            }

            VoLabel {
                Layout.fillWidth: true
                // Without the picture the heading needs air of its own; under it, it tucks in.
                Layout.topMargin: intro.compat ? 13 : -6
                style: "h1"
                align: Text.AlignHCenter
                content: intro.compat ? "Connect VNC Client" : "Connect your KV-4"
            }

            VoLabel {
                Layout.fillWidth: true
                Layout.leftMargin: 7
                Layout.rightMargin: 7
                Layout.bottomMargin: !intro.compat && !intro.supported ? 16 : 0
                style: "h4"
                align: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.StyledText
                content: intro.instructions
            }

            VoLabel {
                Layout.fillWidth: true
                Layout.bottomMargin: 18
                visible: intro.compat || intro.supported
                style: "h4"
                role: "textHtmlDim"
                align: Text.AlignHCenter
                textFormat: Text.StyledText
                content: intro.footnote
            }
        }
    }
}
