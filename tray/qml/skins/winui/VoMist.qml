import QtQuick

// The chrome behind a footer button: a plain rounded rectangle, without the bloom.
Rectangle {
    property bool hover

    anchors.fill: parent
    radius: skin.metric.rowRadius
    color: hover ? skin.color.fillHover : skin.color.fill
    border.width: 1
    border.color: hover ? skin.color.mistBorderHover : skin.color.mistBorder
}
