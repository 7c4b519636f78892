import QtQuick

// The title bar of a frameless window. The base reading only holds its place: the mac skin has
// none (captionHeight 0), and the Windows 11 bar is a variant of its own.
Item {
    id: bar

    property Window window: null
    property string title
    property string glyph
    property string a11yId

    signal closed

    implicitHeight: skin.metric.captionHeight
    height: skin.metric.captionHeight
    visible: skin.metric.captionHeight > 0

    Accessible.role: Accessible.TitleBar
    Accessible.name: title
    // The accessible id came after Qt 6.4.
    Component.onCompleted: if (Accessible.id !== undefined) Accessible.id = Qt.binding(() => a11yId)
}
