import QtQuick
import QtQuick.Window

// A stand-in for the Advanced window: a window with a title of its own, so that the name the
// watcher gives it shows.
Window {
    title: "Stand-in options"
    width: 240
    height: 160
}
