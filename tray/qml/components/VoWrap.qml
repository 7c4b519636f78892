import QtQuick
import QtQuick.Layouts

VoLabel {
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
}
