import QtQml

// What the product says about itself wherever its windows need it. The program is written for
// Windows, so its Windows wording shows in every build, whatever system draws it.
QtObject {
    readonly property bool windows: true
    readonly property string supportAddress: "support@brevane.com"
    readonly property string reportLine: "Please report this problem to <b>" + supportAddress + "</b>."
}
