import QtQuick
import QtQuick.Layouts

// One line of code text in the monospace font its window loaded as `xDragon`. Qt before 6.7
// has no curve rendering for text: native rendering stands in.
VoLabel {
    Layout.fillWidth: true
    maximumLineCount: 1
    elide: Text.ElideRight
    font.family: typeof xDragon !== "undefined" ? xDragon.name : "monospace"
    font.pixelSize: 11
    font.letterSpacing: 0
    renderType: Text.NativeRendering
}
