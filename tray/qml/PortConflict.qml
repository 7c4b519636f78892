import QtQuick

// The notice that another program holds the server's port, with the offer to end it. Closing it
// resolves nothing: it only gets out of the way while the other program is closed by hand.
VoDialog {
    id: notice

    objectName: "conflict"
    a11yId: "conflict"
    shown: backend.portConflictShow
    heading: facts.killFailed ? facts.failedHeadline : facts.headline
    primaryText: facts.primaryText
    secondaryText: facts.dismissText
    primaryEnabled: facts.actionsEnabled
    secondaryEnabled: facts.actionsEnabled

    onPrimary: {
        if (facts.killSuccess)
            backend.confirmKillSuccess()
        else if (facts.killFailed)
            backend.retryFromPortConflict()
        else
            backend.killConflictingProcess()
    }
    onSecondary: backend.dismissPortConflict()
    onDismissed: backend.dismissPortConflict()

    PortConflictModel {
        id: facts
    }

    readonly property var stageParagraphs: facts.killFailed ? []
                                           : facts.killSuccess ? [facts.restarting]
                                                               : facts.paragraphs

    // As many paragraphs as the wordiest stage has, each shown while its stage has one: the
    // dialog takes a new size with every stage, and a paragraph destroyed meanwhile would leave
    // the column holding a dead item.
    Repeater {
        model: 3

        VoWrap {
            objectName: "paragraph"
            visible: index < notice.stageParagraphs.length
            style: "body"
            textFormat: Text.StyledText
            content: notice.stageParagraphs[index] ?? ""
        }
    }

    VoCommand {
        objectName: "deadEnd"
        visible: facts.killFailed
        lines: [facts.failedReport, facts.failedHowTo]
        command: facts.killFailed ? facts.killCommand : ""
    }
}
