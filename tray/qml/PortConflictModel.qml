import QtQml

// Every sentence about a port held by another program, for the notice and the setup window's
// port step alike, so that the two never explain the same fault differently.
QtObject {
    id: model

    property string processName: backend.conflictProcessName
    property string processUser: backend.conflictProcessUser
    property bool sameUser: backend.conflictIsSameUser
    property bool ours: backend.conflictIsVonari
    property int port: backend.conflictPort
    property bool killFailed: backend.conflictKillFailed
    property bool killSuccess: backend.conflictKillSuccess
    property bool busy: backend.portConflictLoading
    property string killCommand: backend.conflictKillCommand
    property bool windows: product.windows

    readonly property ProductFacts product: ProductFacts {}
    readonly property string machine: windows ? "PC" : "Mac"
    // Reaching another user's process takes an administrator password on macOS, not on Windows.
    readonly property bool needsPassword: !windows

    // Names come from other programs and accounts: they are shown as text, never as markup.
    readonly property string name: escaped(processName)
    readonly property string user: escaped(processUser)

    readonly property string headline: {
        if (killSuccess)
            return "Other app closed"
        if (ours)
            return sameUser ? "There are two copies of Brevane Link running"
                            : "Another user has Brevane Link open"
        return "Another app prevented Brevane Link from starting"
    }

    readonly property var paragraphs: {
        if (killSuccess)
            return []
        if (ours && sameUser)
            return ["Another copy of Brevane Link on this " + machine + " is already open.",
                    "Didn't expect this error? " + product.reportLine,
                    "Continuing here will quit the other Brevane Link app."]
        if (ours)
            return ["User <b>" + user + "</b> already opened Brevane Link on this " + machine
                    + ". Currently, only one user at a time can use the app.",
                    "If you'd like to control Brevane Link here, continuing will quit the "
                    + "other account's app and swap the server over to this account."
                    + (needsPassword ? " <b>You'll be asked for your administrator password.</b>"
                                     : "")]
        if (sameUser)
            return ["The app <b>\"" + name + "\"</b> is using network port <b>" + port
                    + "</b>, which Brevane Link needs in order to work properly.",
                    "To continue, you can force quit the other app. <b>Note that unsaved "
                    + "changes in \"" + name + "\" might be lost.</b>"]
        return ["The app <b>\"" + name + "\"</b>, opened by user <b>" + user
                + "</b>, uses network port <b>" + port
                + "</b>, which Brevane Link needs in order to work properly.",
                "To continue, you can force quit the other user's app. <b>"
                + (needsPassword ? "You'll be asked for your administrator password, and unsaved"
                                 : "Unsaved")
                + " changes in \"" + name + "\" might be lost.</b>"]
    }

    // Quitting our own copy is not the risk the force-quit words warn of.
    readonly property string actionText: ours ? "Continue"
                                              : windows ? "Force quit other app"
                                                        : "Force Quit Other App"
    readonly property string restarting: "Starting Brevane Link again."

    readonly property string failedHeadline: "The other app couldn't be closed."
    readonly property string failedReport: product.reportLine
    readonly property string failedHowTo: windows
        ? "<b>Continue manually:</b> open Command Prompt and run this command, then click Retry."
        : "<b>Continue manually:</b> open Terminal and run this command, then click Retry below."

    // The notice's buttons: what leads on from each state, and the way out that resolves nothing.
    readonly property string primaryText: killSuccess ? "Continue"
                                                      : killFailed ? "Retry" : actionText
    readonly property string dismissText: killSuccess ? "" : "Not now"
    readonly property bool actionsEnabled: !busy

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
