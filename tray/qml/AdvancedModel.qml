import QtQuick

// The settings the Advanced window edits, as a copy: taken from the controller when the window
// opens and handed back whole on Apply, so that Cancel only has to forget it.
QtObject {
    id: copy

    property int port: 5901
    property bool trellJPG: true
    property bool videoCodec: false
    property bool forceRichCursor: false
    property bool compatibilityMode: false
    property bool serverSideCursor: false
    property bool crosshair: false
    property bool grayscale: false
    property bool grayscaleRed: false
    property bool swapModifiers: true
    property bool clipboard: true
    property bool stickyKeys: false
    property bool fineScrolling: false
    property bool scrollInvertY: false
    property bool scrollInvertX: false
    property bool altBigText: false
    property bool appleScale: false

    // The window offers one choice (0 colour, 1 grey, 2 red); the protocol keeps two switches.
    readonly property int colorMode: grayscaleRed ? 2 : grayscale ? 1 : 0

    // What both layouts show while clients are connected.
    readonly property string warning:
        "Applying changes will restart screen sharing and close active connections."

    // In the order applySettings takes them: the one list serves the snapshot and Apply, so a
    // setting cannot be taken without being handed back.
    readonly property var names: ["port", "trellJPG", "videoCodec", "forceRichCursor",
        "crosshair", "compatibilityMode", "serverSideCursor", "grayscale", "grayscaleRed",
        "swapModifiers", "clipboard", "stickyKeys", "fineScrolling", "scrollInvertY",
        "scrollInvertX", "altBigText", "appleScale"]

    function chooseColorMode(choice) {
        grayscale = choice === 1
        grayscaleRed = choice === 2
    }

    function snapshot() {
        for (const name of names)
            copy[name] = backend[name]
    }

    function apply() {
        backend.applySettings(...names.map(name => copy[name]))
    }

    // The port field's text becomes the port only when it names one.
    function takePortText(text) {
        if (!/^[0-9]{1,5}$/.test(text))
            return
        const value = parseInt(text, 10)
        if (value >= 1 && value <= 65535)
            port = value
    }
}
