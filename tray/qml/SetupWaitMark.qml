import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// The platform's busy indicator in white, keeping its own timing and edges. With effects it is
// brightened to white as drawn, whatever ink the style gives it; without them only its palette
// asks for white, which the styles that draw their own way ignore.
BusyIndicator {
    id: mark

    property bool throughEffect: skin.effects

    implicitWidth: 22
    implicitHeight: 22
    padding: 0
    running: visible
    // The styles ink their indicator from one of these two.
    palette.dark: "white"
    palette.text: "white"
    layer.enabled: throughEffect
    layer.effect: BrightnessContrast {
        objectName: "whitening"
        brightness: 1.0
    }
}
