import QtQuick
import QtQuick.Window

// An Advanced window that cannot be built: it names a type nobody defines.
Window {
    NoSuchPart {}
}
