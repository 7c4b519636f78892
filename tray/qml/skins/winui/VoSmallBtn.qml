import QtQuick
import ".."

// A footer button: without words it is subtle, with no face until the pointer is over it.
VoButton {
    flat: content === ""
}
