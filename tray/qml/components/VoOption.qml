import QtQml

// One answer of a one-of-many question: data for the control that asks it. `checked` is the
// model's; `chosen` is the user's wish.
QtObject {
    property string text
    property string src
    property string glyph
    property bool checked: false
    property string a11yId
    property bool shown: true

    signal chosen
}
