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

    Repeater {
        model: facts.killFailed ? [] : facts.killSuccess ? [facts.restarting] : facts.paragraphs

        VoWrap {
            objectName: "paragraph"
            style: "body"
            textFormat: Text.StyledText
            content: modelData
        }
    }

    VoCommand {
        objectName: "deadEnd"
        visible: facts.killFailed
        lines: facts.killFailed ? [facts.failedReport, facts.failedHowTo] : []
        command: facts.killFailed ? facts.killCommand : ""
    }
}
